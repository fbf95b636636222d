// Following the local team over a match: team changes and joins pick the attacked half,
// goals of the local team and round starts rebuild it, the match end empties it.
#include <cstdio>
#include <string>

#include "plugin/Veltrane.h"
#include "shot/time_points.h"

void Veltrane::onTeamChanged() {
    const ServerWrapper server = gameWrapperRef->GetCurrentGameState();
    if (!server) return;
    const PlayerControllerWrapper player = server.GetLocalPrimaryPlayer();
    if (!player) return;
    const PriWrapper pri = player.GetPRI();
    if (!pri) return;

    const std::uint8_t team = pri.GetTeamNum2();
    if (team == 0 && !isBlueTeam) {
        cvarManagerRef->log("Changed team to blue team");
        isBlueTeam = true;
    } else if (team == 1 && isBlueTeam) {
        cvarManagerRef->log("Changed team to orange team");
        isBlueTeam = false;
    }
    resetVariables();
    refreshPlatforms();
}

void Veltrane::onJoinTeam() {
    cvarManagerRef->log("TEAM CHANGED via JoinTeam");
    const ServerWrapper server = gameWrapperRef->GetCurrentGameState();
    if (!server) return;
    const PlayerControllerWrapper player = server.GetLocalPrimaryPlayer();
    if (!player) return;

    const std::uint8_t team = player.GetTeamNum2();
    if (team == 0) {
        cvarManagerRef->log("Changed team to blue team");
        isBlueTeam = true;
    } else if (team == 1) {
        cvarManagerRef->log("Changed team to orange team");
        isBlueTeam = false;
    }
    resetVariables();
    // Whoever joined, the floor of the attacked half is as damaged as it was: read it again,
    // or every tile would show intact until the next damage event.
    refreshPlatforms();
}

void Veltrane::onGoalScored() {
    char line[256];
    std::snprintf(line, sizeof line, "Ball location (XYZ): %f, %f, %f", double(ballLocation.X),
                  double(ballLocation.Y), double(ballLocation.Z));
    cvarManagerRef->log(line);

    // The half the ball was last seen in says whose goal it was: +Y is the blue team's.
    const float y = ballLocation.Y;
    if (y > 0.0f && isBlueTeam) {
        cvarManagerRef->log("BLUE SCORED");
        lastGoalByBlue = true;
        resetVariables();
    } else if (y < 0.0f && !isBlueTeam) {
        cvarManagerRef->log("ORANGE SCORED");
        lastGoalByBlue = false;
        resetVariables();
    }
}

void Veltrane::onRoundStart() {
    veltrane::lastHitTime = veltrane::now();
    gameWrapperRef->SetTimeout([this](GameWrapper*) { roundStartCheck(); }, 0.15f);
}

void Veltrane::roundStartCheck() {
    if (isBlueTeam) {
        if (lastGoalByBlue && ballLocation.Y > 0.0f) resetVariables();
    } else if (!lastGoalByBlue && ballLocation.Y < 0.0f) {
        resetVariables();
        cvarManagerRef->log("You are on the orange team and orange scored");
    }
}

void Veltrane::onMatchEnded() {
    tileCentres.clear();
    perimeterIndices.clear();
    tiles.clear();
    layout_ = nullptr;
    cvarManagerRef->log("LEFT MATCH");
}
