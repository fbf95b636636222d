// The 2D canvas handed to a drawable once per frame: what a plugin draws with. Everything
// drawn is recorded by the host's canvas behind it (world/recording_canvas.h), which also projects world
// points through the camera the host set for the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "types.h"

namespace host {
class Canvas;
}  // namespace host

class CanvasWrapper {
public:
    CanvasWrapper() = default;
    explicit CanvasWrapper(std::shared_ptr<host::Canvas> canvas) : canvas_(std::move(canvas)) {}

    void SetColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
    void SetPosition(Vector2 position);
    void DrawString(const std::string& text, float xScale, float yScale);
    void DrawLine(Vector2F start, Vector2F end);
    void DrawLine(Vector2F start, Vector2F end, float width);
    Vector2 GetSize();
    Vector2F ProjectF(Vector location);

private:
    void DrawLine(Vector2F start, Vector2F end, float width, bool withWidth);

    std::shared_ptr<host::Canvas> canvas_;
};
