// The plugin object: the state the hooks keep between calls and the operations that the
// host's hooks, timeouts and drawable call into. The maths lives in arena/, shot/ and
// overlay/ as free functions; this class reads the host and hands them plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <string>

#include "arena/hexagon.h"
#include "arena/tile_record.h"
#include "host/plugin_sdk.h"
#include "overlay/tile_drawing.h"
#include "shot/half_layout.h"
#include "shot/targets.h"

class Veltrane final : public HostSdk::Plugin::PluginBase {
public:
    void onLoad() override;

    // --- Drawable --------------------------------------------------------------------------
    void render(CanvasWrapper canvas);

    // --- Arena: tile lookups over the working set and over the host's platforms -------------
    bool isOnTile(Vector point) const;
    std::optional<TileRecord> tileAt(Vector point) const;
    bool isOnPlatform(Vector point) const;
    std::optional<BreakOutActorPlatformWrapper> platformAt(Vector point) const;
    void resetVariables();
    void refreshPlatforms();

    // --- Shot model ------------------------------------------------------------------------
    std::vector<std::int32_t> selectTargetTiles() const;
    std::vector<std::int32_t> brokenTileIndices() const;
    float predictLandingTime() const;

    // --- Hook handlers -----------------------------------------------------------------------
    void onDamageIndexForForce(void* params);
    void onCarTouch();
    void onAppliedDamage();
    void onSetDamageIndex(void* params);
    void onTeamChanged();
    void onJoinTeam();
    void onGoalScored();
    void onRoundStart();
    void roundStartCheck();
    void onMatchEnded();

    // --- Fields ------------------------------------------------------------------------------
    bool isBlueTeam = false;
    bool lastGoalByBlue = false;
    std::vector<Vector> tileCentres;
    std::vector<std::int32_t> perimeterIndices;
    std::vector<TileRecord> tiles;
    std::vector<BreakOutActorPlatformWrapper> platforms;
    std::int32_t damageIndex = 0;
    Vector ballLocation{0.0f, 0.0f, 0.0f};
    Vector shownLandingPoint{0.0f, 0.0f, 0.0f};
    std::int32_t maxFillLines = 50;
    float lastForce = 0.0f;
    float secondsSinceHit = 0.0f;
    float sampledBallDistance = 0.0f;

private:
    // The fixed layout of the attacked half (the tile across each side of every tile, the
    // tiles within the selection radii); null while there is no working set.
    const HalfLayout* layout_ = nullptr;
    // Platform centres as read at the last refresh, so a lookup does not ask the host again.
    std::vector<Vector> platformLocations_;
    // Bumped by every non-zero damage index: a pending reset to 0 that was scheduled before
    // it must not undo it.
    std::uint64_t damageIndexGeneration_ = 0;
    // Reused by every frame, so that a steady frame allocates nothing.
    TileScratch tileScratch_;
    TargetSelection targets_;
    std::vector<std::int32_t> broken_;
    std::string panelLine_;
};
