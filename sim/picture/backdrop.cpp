#include "backdrop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "view_clip.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------------------------

struct Rgb {
    double r = 0.0, g = 0.0, b = 0.0;
};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scaled(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// Dark and muted, so that the overlay's thin translucent lines and its white, green and red
// text stand out against any part of the arena.
constexpr Rgb kVoid{0.03, 0.035, 0.045};
constexpr Rgb kGrout{0.045, 0.05, 0.062};
constexpr Rgb kPlainFloor{0.15, 0.165, 0.19};  // outside the breakout mode: no tiles
constexpr Rgb kSideWall{0.095, 0.105, 0.13};
constexpr Rgb kCeiling{0.05, 0.056, 0.07};
constexpr Rgb kBlueWall{0.075, 0.1, 0.17};
constexpr Rgb kOrangeWall{0.17, 0.11, 0.075};
constexpr Rgb kBlueTile{0.165, 0.195, 0.255};
constexpr Rgb kOrangeTile{0.245, 0.205, 0.185};
constexpr Rgb kCrack{0.035, 0.04, 0.05};
constexpr Rgb kHole{0.012, 0.014, 0.02};
constexpr Rgb kHoleRim{0.0, 0.0, 0.0};
constexpr Rgb kCentreLine{0.8, 0.82, 0.86};
constexpr Rgb kBallLit{0.98, 0.98, 0.99};
constexpr Rgb kBallMid{0.74, 0.76, 0.8};
constexpr Rgb kBallDark{0.3, 0.32, 0.37};
constexpr Rgb kCabin{0.08, 0.09, 0.11};

// Far things fade towards the colour of the arena's air, which tells near from far.
constexpr Rgb kHaze{0.075, 0.085, 0.105};
constexpr double kHazeStart = 2000.0;
constexpr double kHazeFull = 16000.0;
constexpr double kHazeMost = 0.5;

Rgb hazed(Rgb c, double depth) {
    const double t = std::clamp((depth - kHazeStart) / (kHazeFull - kHazeStart), 0.0, 1.0);
    return mix(c, kHaze, t * kHazeMost);
}

// Sunlight from high up, a little from the blue end.
const Vec3 kLight = [] {
    const Vec3 l{0.25, -0.45, 0.86};
    return l * (1.0 / l.length());
}();

// ---------------------------------------------------------------------------------------------
// Painting helpers
// ---------------------------------------------------------------------------------------------

void setColour(Painter& p, Rgb c, double alpha = 1.0) { p.setColour({c.r, c.g, c.b, alpha}); }

void addScreenPolygon(Painter& p, const std::vector<Vector2F>& screen) {
    if (screen.empty()) return;
    p.moveTo(screen[0].X, screen[0].Y);
    for (std::size_t i = 1; i < screen.size(); ++i) p.lineTo(screen[i].X, screen[i].Y);
    p.closePath();
}

// Adds the polygon's visible part to the current path; false when none of it is visible.
bool addPolygon(Painter& p, const ViewClip& view, std::span<const Vec3> corners) {
    const std::vector<Vector2F> screen = view.project(corners);
    addScreenPolygon(p, screen);
    return !screen.empty();
}

void fillPolygon(Painter& p, const ViewClip& view, std::span<const Vec3> corners, Rgb colour, double alpha = 1.0) {
    if (!addPolygon(p, view, corners)) return;
    setColour(p, colour, alpha);
    p.fill();
}

struct Edge {
    Rgb colour;
    double alpha = 1.0;
    double width = 1.0;
};

void fillWithEdge(Painter& p, const ViewClip& view, std::span<const Vec3> corners, Rgb fill, Edge edge) {
    if (!addPolygon(p, view, corners)) return;
    setColour(p, fill);
    p.fillPreserve();
    p.setLineWidth(edge.width);
    setColour(p, edge.colour, edge.alpha);
    p.stroke();
}

void strokeSegment(Painter& p, const ViewClip& view, Vec3 a, Vec3 b) {
    const auto screen = view.project(a, b);
    if (!screen) return;
    p.moveTo(screen->first.X, screen->first.Y);
    p.lineTo(screen->second.X, screen->second.Y);
    p.stroke();
}

Vec3 centroid(std::span<const Vec3> corners) {
    Vec3 sum;
    for (const Vec3& c : corners) sum = sum + c;
    return sum * (1.0 / double(corners.size()));
}

// A small deterministic hash, so that each tile keeps its own cracks from frame to frame.
std::uint32_t hashOf(double x, double y) {
    std::uint32_t h = std::uint32_t(std::int32_t(std::lround(x))) * 73856093u ^
                      std::uint32_t(std::int32_t(std::lround(y))) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

double unitFrom(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24);
}

// ---------------------------------------------------------------------------------------------
// The arena box
// ---------------------------------------------------------------------------------------------

struct Face {
    std::array<Vec3, 4> corners;
    Vec3 inward;  // the face is seen from the side this points to
    Rgb colour;
};

// Walls darken towards the ceiling, in bands, the way a lit arena's walls fall into shadow.
void paintWall(Painter& p, const ViewClip& view, const Face& face) {
    constexpr int kBands = 8;
    const auto& c = face.corners;  // c[0], c[1] on the floor; c[2], c[3] above them
    for (int i = 0; i < kBands; ++i) {
        // Each band reaches a little into the next, which covers the overlap: abutting
        // antialiased edges would leave a faint seam.
        const double t0 = double(i) / kBands, t1 = std::min(1.0, double(i + 1) / kBands + 0.01);
        const std::array<Vec3, 4> band{c[0] + (c[3] - c[0]) * t0, c[1] + (c[2] - c[1]) * t0,
                                       c[1] + (c[2] - c[1]) * t1, c[0] + (c[3] - c[0]) * t1};
        fillPolygon(p, view, band, hazed(scaled(face.colour, 1.15 - 0.55 * t0), view.depth(centroid(band))));
    }
    // Seams of the wall's panels give the eye the scale of the arena.
    constexpr double kPanel = 1024.0;
    const Vec3 along = c[1] - c[0];
    const double length = along.length();
    p.setLineWidth(1.0);
    setColour(p, scaled(face.colour, 0.55), 0.8);
    for (double s = kPanel; s < length - 1.0; s += kPanel) {
        const Vec3 foot = c[0] + along * (s / length);
        strokeSegment(p, view, foot, foot + (c[3] - c[0]));
    }
}

void paintArenaBox(Painter& p, const ViewClip& view, Rgb floorColour) {
    const double x = kSideWallX, y = kBackWallY, z = kCeilingZ;
    const std::array<Face, 5> walls{{
        {{{{-x, -y, 0}, {x, -y, 0}, {x, -y, z}, {-x, -y, z}}}, {0, 1, 0}, kBlueWall},
        {{{{x, y, 0}, {-x, y, 0}, {-x, y, z}, {x, y, z}}}, {0, -1, 0}, kOrangeWall},
        {{{{-x, y, 0}, {-x, -y, 0}, {-x, -y, z}, {-x, y, z}}}, {1, 0, 0}, kSideWall},
        {{{{x, -y, 0}, {x, y, 0}, {x, y, z}, {x, -y, z}}}, {-1, 0, 0}, kSideWall},
        {{{{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}}}, {0, 0, -1}, kCeiling},
    }};
    const Vec3 eye = view.eye();
    for (std::size_t i = 0; i < walls.size(); ++i) {
        const Face& f = walls[i];
        if (dot(f.inward, eye - f.corners[0]) <= 0.0) continue;
        if (i + 1 == walls.size()) {
            fillPolygon(p, view, f.corners, f.colour);
        } else {
            paintWall(p, view, f);
        }
    }
    const std::array<Vec3, 4> floor{{{-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}}};
    fillPolygon(p, view, floor, floorColour);
}

// ---------------------------------------------------------------------------------------------
// Floor tiles
// ---------------------------------------------------------------------------------------------

// The visible tile is a little smaller than its hexagon, so that grout shows between tiles.
constexpr double kTileInset = 0.965;

std::array<Vec3, 6> hexagonCorners(double cx, double cy, double scale) {
    const double w = kTileHalfWidth * scale, s = kTileSideHalfHeight * scale, v = kTileCornerDistance * scale;
    return {{{cx + w, cy - s, 0}, {cx + w, cy + s, 0}, {cx, cy + v, 0},
             {cx - w, cy + s, 0}, {cx - w, cy - s, 0}, {cx, cy - v, 0}}};
}

// The rows nearest the centre line overlap it; each half shows only its own side.
std::vector<Vec3> tileOutline(const SceneTile& tile, double scale) {
    const auto corners = hexagonCorners(tile.x, tile.y, scale);
    const Plane ownSide = tile.half == Half::Orange ? Plane{{0, 1, 0}, 0.0} : Plane{{0, -1, 0}, 0.0};
    return clipPolygon(corners, ownSide);
}

// Cracks run from near the middle of a damaged tile towards its edges.
void paintCracks(Painter& p, const ViewClip& view, const SceneTile& tile, double depth) {
    std::uint32_t seed = hashOf(tile.x, tile.y);
    const Vec3 origin{tile.x + (unitFrom(seed) - 0.5) * 160.0, tile.y + (unitFrom(seed) - 0.5) * 160.0, 0.0};
    const double width = std::clamp(9000.0 / std::max(depth, 1.0), 0.6, 3.0);
    p.setLineWidth(width);
    p.setLineJoin(LineJoin::Round);
    setColour(p, hazed(kCrack, depth), 0.9);
    const int branches = 4 + int(unitFrom(seed) * 3.0);
    for (int b = 0; b < branches; ++b) {
        double angle = 2.0 * kPi * (double(b) + unitFrom(seed) * 0.6) / branches;
        Vec3 from = origin;
        for (int step = 0; step < 3; ++step) {
            angle += (unitFrom(seed) - 0.5) * 0.9;
            const double reach = 90.0 + unitFrom(seed) * 70.0;
            Vec3 q{from.x + std::cos(angle) * reach, from.y + std::sin(angle) * reach, 0.0};
            // Keep within the tile: the hexagon fits inside its flat-side circle.
            const double dx = q.x - tile.x, dy = q.y - tile.y;
            if (std::hypot(dx, dy) > kTileHalfWidth * kTileInset) break;
            strokeSegment(p, view, from, q);
            from = q;
        }
    }
}

void paintTile(Painter& p, const ViewClip& view, const SceneTile& tile) {
    const std::vector<Vec3> outline = tileOutline(tile, kTileInset);
    if (outline.size() < 3) return;
    const double depth = view.depth({tile.x, tile.y, 0.0});
    const Rgb base = tile.half == Half::Orange ? kOrangeTile : kBlueTile;

    if (tile.state >= Broken) {
        fillWithEdge(p, view, outline, kHole, {kHoleRim, 0.9, 2.0});
        return;
    }
    const Rgb face = tile.state == Damaged ? scaled(base, 0.72) : base;
    // A lighter rim reads as the tile's bevelled edge.
    fillWithEdge(p, view, outline, hazed(face, depth), {hazed(scaled(face, 1.35), depth), 0.7, 1.0});
    if (tile.state == Damaged) paintCracks(p, view, tile, depth);
}

void paintCentreLine(Painter& p, const ViewClip& view) {
    constexpr double kHalfWidth = 24.0;
    const std::array<Vec3, 4> line{{{-kSideWallX, -kHalfWidth, 0}, {kSideWallX, -kHalfWidth, 0},
                                    {kSideWallX, kHalfWidth, 0}, {-kSideWallX, kHalfWidth, 0}}};
    fillPolygon(p, view, line, kCentreLine, 0.8);
}

// ---------------------------------------------------------------------------------------------
// Ball and car
// ---------------------------------------------------------------------------------------------

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 unit(Vec3 v) { return v * (1.0 / v.length()); }

// Where the sun puts the ball's shadow: straight below it, fainter the higher the ball is.
void paintBallShadow(Painter& p, const ViewClip& view, Vec3 ball) {
    if (ball.z < 0.0) return;
    constexpr int kSteps = 40;
    std::array<Vec3, kSteps> circle;
    for (int i = 0; i < kSteps; ++i) {
        const double a = 2.0 * kPi * i / kSteps;
        circle[std::size_t(i)] = {ball.x + std::cos(a) * kBallRadius, ball.y + std::sin(a) * kBallRadius, 0.0};
    }
    fillPolygon(p, view, circle, {0, 0, 0}, 0.55 * std::clamp(1.0 - ball.z / 2500.0, 0.3, 1.0));
}

// The sphere's outline is the circle where the lines of sight touch it; projecting that
// circle gives the exact outline, an ellipse off the middle of the view.
void paintBall(Painter& p, const ViewClip& view, Vec3 ball) {
    const Vec3 toBall = ball - view.eye();
    const double distance = toBall.length();
    if (distance <= kBallRadius + ViewClip::kNearDistance) return;  // the camera is inside it
    const Vec3 u = toBall * (1.0 / distance);
    const Vec3 centre = ball - u * (kBallRadius * kBallRadius / distance);
    const double radius = kBallRadius * std::sqrt(distance * distance - kBallRadius * kBallRadius) / distance;
    const Vec3 e1 = unit(std::fabs(u.z) < 0.99 ? cross(u, {0, 0, 1}) : cross(u, {1, 0, 0}));
    const Vec3 e2 = cross(u, e1);

    constexpr int kSteps = 64;
    std::array<Vec3, kSteps> outline;
    for (int i = 0; i < kSteps; ++i) {
        const double a = 2.0 * kPi * i / kSteps;
        outline[std::size_t(i)] = centre + e1 * (std::cos(a) * radius) + e2 * (std::sin(a) * radius);
    }
    const std::vector<Vector2F> screen = view.project(outline);
    if (screen.empty()) return;
    double cx = 0.0, cy = 0.0;
    for (const Vector2F& point : screen) {
        cx += point.X;
        cy += point.Y;
    }
    cx /= double(screen.size());
    cy /= double(screen.size());
    double r = 0.0;
    for (const Vector2F& point : screen) r = std::max(r, std::hypot(point.X - cx, point.Y - cy));

    addScreenPolygon(p, screen);
    RadialGradient shading{cx - 0.35 * r, cy - 0.4 * r, 0.05 * r, cx, cy, r};
    shading.add(0.0, {kBallLit.r, kBallLit.g, kBallLit.b});
    shading.add(0.45, {kBallMid.r, kBallMid.g, kBallMid.b});
    shading.add(1.0, {kBallDark.r, kBallDark.g, kBallDark.b});
    p.setGradient(shading);
    p.fillPreserve();
    p.setLineWidth(1.0);
    setColour(p, kBallDark, 0.8);
    p.stroke();
}

// A box standing on `base`, turned by `yaw`; only the faces turned towards the camera are
// painted, which is enough for a convex box.
void paintBox(Painter& p, const ViewClip& view, Vec3 base, double yaw, Vec3 size, double forwardOffset,
              Rgb sides, Rgb top) {
    const Vec3 ahead{std::cos(yaw), std::sin(yaw), 0.0};
    const Vec3 left{-std::sin(yaw), std::cos(yaw), 0.0};
    const Vec3 upward{0.0, 0.0, 1.0};
    const Vec3 middle = base + ahead * forwardOffset + upward * (size.z / 2.0);
    const Vec3 hx = ahead * (size.x / 2.0), hy = left * (size.y / 2.0), hz = upward * (size.z / 2.0);
    auto corner = [&](double sx, double sy, double sz) { return middle + hx * sx + hy * sy + hz * sz; };

    struct BoxFace {
        Vec3 normal;
        std::array<Vec3, 4> corners;
    };
    const std::array<BoxFace, 6> faces{{
        {upward, {corner(-1, -1, 1), corner(1, -1, 1), corner(1, 1, 1), corner(-1, 1, 1)}},
        {upward * -1.0, {corner(-1, -1, -1), corner(-1, 1, -1), corner(1, 1, -1), corner(1, -1, -1)}},
        {ahead, {corner(1, -1, -1), corner(1, 1, -1), corner(1, 1, 1), corner(1, -1, 1)}},
        {ahead * -1.0, {corner(-1, -1, -1), corner(-1, -1, 1), corner(-1, 1, 1), corner(-1, 1, -1)}},
        {left, {corner(-1, 1, -1), corner(-1, 1, 1), corner(1, 1, 1), corner(1, 1, -1)}},
        {left * -1.0, {corner(-1, -1, -1), corner(1, -1, -1), corner(1, -1, 1), corner(-1, -1, 1)}},
    }};
    for (const BoxFace& f : faces) {
        if (dot(f.normal, view.eye() - f.corners[0]) <= 0.0) continue;
        const double light = 0.45 + 0.55 * std::max(0.0, dot(f.normal, kLight));
        const Rgb colour = scaled(f.normal.z > 0.5 ? top : sides, light);
        fillWithEdge(p, view, f.corners, colour, {scaled(colour, 0.6)});
    }
}

// The car: a body in its team's colour with a dark cabin towards the back.
void paintCar(Painter& p, const ViewClip& view, const SceneCar& car) {
    constexpr double kLength = 118.0, kWidth = 84.0, kBodyHeight = 26.0, kCabinHeight = 10.0;
    constexpr double kGroundToCentre = 17.0;
    const Rgb team{car.colour.R, car.colour.G, car.colour.B};
    const Vec3 base = car.location - Vec3{0, 0, kGroundToCentre};
    paintBox(p, view, base, car.yaw, {kLength, kWidth, kBodyHeight}, 0.0, scaled(team, 0.8), team);
    paintBox(p, view, base + Vec3{0, 0, kBodyHeight}, car.yaw, {56.0, 70.0, kCabinHeight}, -14.0, kCabin,
             scaled(team, 0.7));
}

// Corners fall off into shadow, as through a lens; it also keeps the text at the screen's
// edge on a dark ground. The same in every frame of a size.
void paintVignette(Painter& p, const host::Canvas& canvas) {
    const int w = canvas.size.X, h = canvas.size.Y;
    const double reach = std::hypot(double(w), double(h)) / 2.0;
    RadialGradient shade{w / 2.0, h / 2.0, reach * 0.45, w / 2.0, h / 2.0, reach};
    shade.add(0.0, {0.0, 0.0, 0.0, 0.0});
    shade.add(1.0, {0.0, 0.0, 0.0, 0.45});
    p.paintSteadyGradient(shade, w, h);
}

}  // namespace

void paintBackdrop(Painter& p, const host::Canvas& canvas, const Scene& scene) {
    const ViewClip view(canvas);
    p.save();
    p.setLineCap(LineCap::Round);
    setColour(p, kVoid);
    p.paint();

    paintArenaBox(p, view, scene.tiles.empty() ? kPlainFloor : kGrout);
    for (const SceneTile& tile : scene.tiles) paintTile(p, view, tile);
    paintCentreLine(p, view);

    // A ball that has dropped below the floor shows only through the broken tiles.
    const bool ballBelowFloor = scene.ball && scene.ball->z < 0.0;
    if (ballBelowFloor) {
        p.save();
        bool anyHole = false;
        for (const SceneTile& tile : scene.tiles) {
            if (tile.state >= Broken) anyHole |= addPolygon(p, view, tileOutline(tile, kTileInset));
        }
        if (anyHole) {
            p.clip();
            paintBall(p, view, *scene.ball);
        }
        p.newPath();
        p.restore();
    }
    if (scene.ball) paintBallShadow(p, view, *scene.ball);

    // Of the ball and the car, the farther one first.
    const bool ballInFront = scene.ball && !ballBelowFloor;
    const bool carFirst = !ballInFront || !scene.car || view.depth(scene.car->location) > view.depth(*scene.ball);
    if (scene.car && carFirst) paintCar(p, view, *scene.car);
    if (ballInFront) paintBall(p, view, *scene.ball);
    if (scene.car && !carFirst) paintCar(p, view, *scene.car);
    paintVignette(p, canvas);
    p.restore();
}

}  // namespace sim
