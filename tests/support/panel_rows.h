// The status panel as rows: each text drawn with the row it was positioned at and the
// colour in force when it was drawn.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "world/recording_canvas.h"

namespace testhost {

struct PanelRow {
    int y = 0;
    std::string text;
    std::array<std::uint8_t, 4> colour{};
    bool operator==(const PanelRow&) const = default;
};

inline void PrintTo(const PanelRow& row, std::ostream* os) {
    *os << "{" << row.y << ", \"" << row.text << "\", (" << int(row.colour[0]) << "," << int(row.colour[1]) << ","
        << int(row.colour[2]) << "," << int(row.colour[3]) << ")}";
}

inline std::vector<PanelRow> panelRows(const host::Canvas& canvas) {
    std::vector<PanelRow> rows;
    int y = -1;
    std::array<std::uint8_t, 4> colour{};
    for (const auto& op : canvas.ops) {
        switch (op.kind) {
            case host::CanvasOp::Kind::Position: y = op.position.Y; break;
            case host::CanvasOp::Kind::Color: colour = {op.r, op.g, op.b, op.a}; break;
            case host::CanvasOp::Kind::Text: rows.push_back({y, op.text, colour}); break;
            default: break;
        }
    }
    return rows;
}

inline constexpr std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255};
inline constexpr std::array<std::uint8_t, 4> kGreen{0, 208, 0, 255};
inline constexpr std::array<std::uint8_t, 4> kRed{208, 0, 0, 255};

}  // namespace testhost
