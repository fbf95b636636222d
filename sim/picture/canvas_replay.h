// The plugin's recorded canvas calls, drawn in order as the host's canvas draws them on
// screen: a current colour (with alpha) and a current text position that later calls use,
// lines of 1 px or of the given width, and text whose top-left corner sits at the position.
#pragma once

#include <span>
#include <string>

#include <cairo.h>

#include "host/canvas.h"

namespace sim {

// Text of scale 1 is this many pixels high (the font's size); the scale multiplies it.
inline constexpr double kTextPixelsAtScale1 = 10.0;
inline constexpr const char* kTextFont = "DejaVu Sans";

// Before the first SetColor the canvas draws in opaque white. Calls that cannot be drawn
// (a coordinate or width that is not finite, a width or text scale of 0 or less) draw
// nothing and leave the colour and position as they were.
void replayCanvas(cairo_t* cr, std::span<const host::CanvasOp> ops);

// The text with every byte that is not part of well-formed UTF-8 replaced by '?', which
// cairo needs: one malformed string would otherwise stop it drawing for good.
std::string wellFormedUtf8(const std::string& text);

}  // namespace sim
