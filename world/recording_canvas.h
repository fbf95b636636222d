// The host's side of the canvas: the recording behind every CanvasWrapper. It keeps every
// call in order, so that a host can trace, draw or check what the plugin drew, and it
// projects world points with a pinhole camera set by the host for the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/canvas.h"
#include "host/types.h"

namespace host {

// The text of a text op, held apart from the op so that the many line and colour ops stay a
// few plain values each: an op without text holds a null pointer. Reads as a std::string.
class OpText {
public:
    OpText() = default;
    OpText(const OpText& other) : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
    OpText(OpText&&) noexcept = default;
    OpText& operator=(const OpText& other) {
        if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
        return *this;
    }
    OpText& operator=(OpText&&) noexcept = default;
    OpText& operator=(std::string text) {
        text_ = std::make_unique<std::string>(std::move(text));
        return *this;
    }

    const std::string& str() const { return text_ ? *text_ : noText(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    bool operator==(std::string_view other) const { return str() == other; }

private:
    static const std::string& noText();
    std::unique_ptr<std::string> text_;
};

struct CanvasOp {
    enum class Kind : std::uint8_t { Color, Position, Text, Line, LineWidth, Size };
    Kind kind = Kind::Color;
    std::uint8_t r = 0, g = 0, b = 0, a = 0;  // Color
    Vector2 position;                           // Position
    OpText text;                                // Text
    float scaleX = 0.0f, scaleY = 0.0f;         // Text
    Vector2F start, end;                        // Line, LineWidth
    float width = 0.0f;                         // LineWidth
};

// The camera through which a canvas projects world points.
struct CanvasView {
    Vector location;
    Rotator rotation;
    float fov = 90.0f;  // horizontal, degrees
};

class Canvas {
public:
    explicit Canvas(Vector2 canvasSize = {1920, 1080}) : size(canvasSize) {}

    Vector2 size;
    CanvasView view;
    std::vector<CanvasOp> ops;
    std::uint64_t projections = 0;

    // Forgets what was drawn, keeping the buffer for the next frame.
    void clear() {
        ops.clear();
        projections = 0;
    }

    // Screen point of a world point: centre of the canvas plus the pinhole offset.
    Vector2F project(Vector point) const;

private:
    // The camera's axes and focal length, as an engine builds its view matrix: worked out
    // once for a view and size, and again only when either changes.
    struct Basis {
        double forward[3], right[3], up[3];
        double halfWidth, halfHeight, focal;
    };
    const Basis& basis() const;

    mutable Basis basis_{};
    mutable CanvasView basisView_{};
    mutable Vector2 basisSize_{};
    mutable bool basisValid_ = false;
};

}  // namespace host
