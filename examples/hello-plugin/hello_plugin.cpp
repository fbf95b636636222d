// A whole plugin of this host: it says hello when loaded, counts the car's touches of the
// ball through a hook, reports the count half a second after each touch through a timeout,
// and every frame draws the count with a line under it.
#include <string>

#include "host/plugin_sdk.h"

// `final`: PluginBase's destructor is not virtual.
class HelloPlugin final : public HostSdk::Plugin::PluginBase {
public:
    void onLoad() override {
        cvarManagerRef->log("Hello from a plugin!");
        gameWrapperRef->RegisterDrawable([this](CanvasWrapper canvas) { draw(canvas); });
        gameWrapperRef->HookEvent("Function TAGame.Ball_TA.OnCarTouch",
                                  [this](const std::string&) { onTouch(); });
    }

private:
    void onTouch() {
        ++touches_;
        gameWrapperRef->SetTimeout(
            [this](GameWrapper*) { cvarManagerRef->log("Touches so far: " + std::to_string(touches_)); }, 0.5f);
    }

    void draw(CanvasWrapper& canvas) {
        canvas.SetColor(255, 220, 0, 255);
        canvas.SetPosition({40, 40});
        canvas.DrawString("Touches: " + std::to_string(touches_), 2.0f, 2.0f);
        canvas.DrawLine({40.0f, 70.0f}, {240.0f, 70.0f}, 3.0f);
    }

    int touches_ = 0;
};

VELTRANE_PLUGIN(HelloPlugin, "Hello plugin", "1.0")
