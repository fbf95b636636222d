/*
 * Builds a ready-made breakout match out of freshly allocated actors. The platforms are made first
 * by the caller and handed to the set-up, which creates the other actors and moves the list into
 * the world.
 */
#include "breakout_match.h"

#include <memory>
#include <utility>

namespace host {

namespace {
ActorPtr actor() { return std::make_shared<Actor>(); }
}  // namespace

ActorPtr makeBreakoutBall() {
    auto ball = actor();
    ball->breakout = true;
    ball->location = {500.0f, -1500.0f, 93.0f};
    return ball;
}

std::vector<ActorPtr> makePlatforms(std::span<const Vector> blueHalf, std::span<const Vector> orangeHalf) {
    std::vector<ActorPtr> platforms;
    platforms.reserve(blueHalf.size() + orangeHalf.size());
    for (std::uint8_t half = 0; half < 2; ++half) {
        // Team 0 is blue and 1 orange, as in teamNum below: two blue and three orange centres give
        // indices 0-1 team 0 and 2-4 team 1. A centre's Z is dropped.
        for (const Vector& c : half == 0 ? blueHalf : orangeHalf) {
            auto p = actor();
            p->location = {c.X, c.Y, 0.0f};
            p->platformTeam = half;
            platforms.push_back(std::move(p));
        }
    }
    return platforms;
}

void setUpBreakoutMatch(World& world, std::uint8_t team, std::vector<ActorPtr> platforms) {
    world.server = actor();
    world.ball = makeBreakoutBall();
    world.ball->lastTeamTouch = team;
    // Shares the actor with world.ball, so a change through either shows in both.
    world.gameBalls = {world.ball};
    auto blue = actor();
    blue->teamNum = 0;
    blue->primaryColor = kBlueTeamColour;
    auto orange = actor();
    orange->teamNum = 1;
    orange->primaryColor = kOrangeTeamColour;
    // Blue sits at index 0 and orange at 1, so index and teamNum agree.
    world.teams = std::vector<ActorPtr>{blue, orange};
    world.localPlayer = actor();
    world.localPlayer->teamNum = team;
    world.localPlayer->pri = actor();
    // The team is held on both the controller and its pri; change them together.
    world.localPlayer->pri->teamNum = team;
    world.car = actor();
    world.car->location = {0.0f, 0.0f, 17.0f};
    world.camera = actor();
    world.camera->location = {0.0f, 2000.0f, 3000.0f};
    world.camera->rotation = {-12000, -16384, 0};
    world.camera->fov = 90.0f;
    world.platforms = std::move(platforms);
}

}  // namespace host
