/*
 * Shrinks frames to thumbnails and lays them out row by row in a grid on one PNG. The grid and the
 * wrapped description are measured first, because they fix the sheet's size; then the background,
 * the header and the cells are painted from top to bottom. Text is measured with the same font
 * that later draws it. The cell height comes from the first thumbnail, so the thumbnails are
 * expected to share one height.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "canvas_replay.h"
#include "png_file.h"

namespace sim {

namespace {

constexpr int kGap = 12;
constexpr int kLabelHeight = 24;
constexpr int kMinWidth = 720;
constexpr double kTitlePixels = 22.0;
constexpr double kTextPixels = 13.0;
constexpr double kTitleLine = 32.0;
constexpr double kTextLine = 19.0;
// The sheet's proportions: a little wider than high, like a screen.
constexpr double kSheetAspect = 1.6;

std::string secondsText(double t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f s", t);
    return buffer;
}

// Gives the advance, not the inked width, and leaves the font size set on the context. The font
// face must be selected beforehand.
double textWidth(cairo_t* cr, double pixels, const std::string& text) {
    cairo_set_font_size(cr, pixels);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, wellFormedUtf8(text).c_str(), &extents);
    return extents.x_advance;
}

void showText(cairo_t* cr, double x, double baseline, double pixels, const std::string& text) {
    cairo_set_font_size(cr, pixels);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, wellFormedUtf8(text).c_str());
    cairo_new_path(cr);
}

// The text broken between words into lines no wider than `width`.
std::vector<std::string> wrapped(cairo_t* cr, const std::string& text, double width) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
        const std::string longer = line.empty() ? word : line + " " + word;
        // A word wider than the limit still gets a line of its own, with no empty line before it;
        // words are not split.
        if (!line.empty() && textWidth(cr, kTextPixels, longer) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

SurfaceHandle makeThumbnail(cairo_surface_t* frame) {
    const int frameWidth = cairo_image_surface_get_width(frame);
    const int frameHeight = cairo_image_surface_get_height(frame);
    // A narrow frame is scaled to the thumbnail's greatest height instead: at the width alone,
    // a frame one pixel wide would make a thumbnail too tall for cairo to hold.
    const double scale = std::min(double(kThumbnailWidth) / frameWidth, double(kThumbnailMostHeight) / frameHeight);
    // A 1920 x 1080 frame has a scale of 0.133 and gives 256 x 144; a 1 x 1000 frame gives 1 x
    // 1024. The floor of 1 keeps a very flat frame from rounding to a height of 0.
    const int width = std::max(1, int(std::lround(frameWidth * scale)));
    const int height = std::max(1, int(std::lround(frameHeight * scale)));
    SurfaceHandle thumbnail{cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)};
    const ContextHandle context{cairo_create(thumbnail.get())};
    cairo_t* cr = context.get();
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_surface_flush(thumbnail.get());
    return thumbnail;
}

std::string writeContactSheet(const std::vector<Thumbnail>& shown, const CaptureSpan& span, const std::string& name,
                              const std::string& description, const std::filesystem::path& sheet) {
    // An empty string counts as success, and front() below needs at least one thumbnail.
    if (shown.empty()) return {};
    const int thumbHeight = cairo_image_surface_get_height(shown.front().picture.get());
    const int cellWidth = kThumbnailWidth + kGap;
    const int cellHeight = thumbHeight + kLabelHeight + kGap;

    const double n = double(shown.size());
    // Width over height is columns² * cellWidth / (n * cellHeight), solved here for the columns.
    // 64 thumbnails 144 high give sqrt(68.8) = 8.3, so 9 columns and 8 rows; a single one gives 2,
    // clamped to 1.
    const int columns = std::clamp(int(std::ceil(std::sqrt(kSheetAspect * n * cellHeight / cellWidth))), 1,
                                   int(shown.size()));
    const int rows = int((shown.size() + std::size_t(columns) - 1) / std::size_t(columns));
    const int width = std::max(kMinWidth, kGap + columns * cellWidth);

    // The header's text decides its height, so it is measured before the sheet is made.
    std::string summary = std::to_string(span.frames) + " captured frames, " + secondsText(span.first) + " to " +
                          secondsText(span.last);
    if (shown.size() < span.frames) summary += "; " + std::to_string(shown.size()) + " of them shown";
    std::vector<std::string> about;
    {
        // Measuring needs a context but draws nothing, so one pixel is enough.
        const SurfaceHandle scratch{cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1)};
        const ContextHandle measure{cairo_create(scratch.get())};
        cairo_select_font_face(measure.get(), kTextFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        about = wrapped(measure.get(), description, width - 2.0 * kGap);
    }
    // One text line more than the description has, for the summary: two description lines give 12
    // + 32 + 57 + 12 = 113.
    const int header = int(kGap + kTitleLine + kTextLine * double(about.size() + 1) + kGap);
    const int height = header + rows * cellHeight + kGap;

    const SurfaceHandle surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)};
    const ContextHandle context{cairo_create(surface.get())};
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, 0.08, 0.09, 0.11);
    cairo_paint(cr);
    cairo_select_font_face(cr, kTextFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    double baseline = kGap + kTitlePixels;
    cairo_set_source_rgb(cr, 0.93, 0.94, 0.96);
    showText(cr, kGap, baseline, kTitlePixels, name);
    // The rest of the title's line and one text line: 34 + 10 + 19 = 63. After two description
    // lines the summary sits at 101, 12 above the header's end.
    baseline += kTitleLine - kTitlePixels + kTextLine;
    cairo_set_source_rgb(cr, 0.78, 0.8, 0.84);
    for (const std::string& line : about) {
        showText(cr, kGap, baseline, kTextPixels, line);
        baseline += kTextLine;
    }
    cairo_set_source_rgb(cr, 0.62, 0.65, 0.7);
    showText(cr, kGap, baseline, kTextPixels, summary);

    for (std::size_t i = 0; i < shown.size(); ++i) {
        const double x = kGap + double(i % std::size_t(columns)) * cellWidth;
        const double y = header + double(i / std::size_t(columns)) * cellHeight;

        // The clip keeps a picture larger than its cell off the neighbours; the restore lifts it
        // before the labels, which lie below the clipped area.
        cairo_save(cr);
        cairo_rectangle(cr, x, y, kThumbnailWidth, thumbHeight);
        cairo_clip(cr);
        cairo_set_source_surface(cr, shown[i].picture.get(), x, y);
        cairo_paint(cr);
        cairo_restore(cr);

        const double labelBaseline = y + thumbHeight + 17;
        cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
        showText(cr, x, labelBaseline, kTextPixels, secondsText(shown[i].t));
        const std::string frameText = "frame " + std::to_string(shown[i].frame);
        cairo_set_source_rgb(cr, 0.5, 0.53, 0.58);
        // Moved left by its own width, so that it ends at the cell picture's right edge.
        showText(cr, x + kThumbnailWidth - textWidth(cr, kTextPixels, frameText), labelBaseline, kTextPixels, frameText);
    }
    cairo_surface_flush(surface.get());
    return writePng(surface.get(), sheet);
}

}  // namespace sim
