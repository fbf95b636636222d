/*
 * Judges a predicted landing and places its marker, both from the arguments alone, so the caller
 * must store an adopted landing point itself.
 */
#include "shot/landing.h"

#include "arena/geometry.h"

LandingVerdict landingVerdict(std::uint8_t lastTouch, std::uint8_t platformTeam, float verticalSpeedBeforeLanding) {
    const bool hard = verticalSpeedBeforeLanding <= -250.0f;
    if (lastTouch == 0) return {true, hard && platformTeam == 1};
    if (lastTouch == 1) return {true, hard && platformTeam == 0};
    return {};
}

MarkerGlide glideMarker(Vector shown, Vector landing, double elapsed, float landingTime) {
    const double dist = distanceBetween(shown, landing);
    // At exactly 100 units neither distance test holds, and this default, the landing point,
    // stands.
    MarkerGlide glide{landing.X, landing.Y, false};
    if (dist < 100.0) {
        glide.x = shown.X;
        glide.y = shown.Y;
    }
    const double t2 = landingTime;
    if (t2 >= elapsed) {
        if (dist > 100.0) {
            // With no time left and none elapsed the glide is over: stand at the new point.
            const float r = (landingTime == 0.0f) ? 1.0f : static_cast<float>(elapsed / double(landingTime));
            // With 0.5 s elapsed and 2 s left r is 0.25, so from X 0 towards 400 the marker stands
            // at 100.
            glide.x = r * landing.X + (1.0f - r) * shown.X;
            glide.y = r * landing.Y + (1.0f - r) * shown.Y;
        }
    } else if (dist > 100.0) {
        glide.adoptLanding = true;
    }
    return glide;
}
