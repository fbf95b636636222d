// The native side of the frame-cost comparison: prints the seconds the plugin's frames of
// the scenario take, one run per line.
//   veltrane-web-frame-cost SCENARIO RUNS
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "web/bench/frame_cost.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: veltrane-web-frame-cost SCENARIO RUNS\n");
        return 2;
    }
    try {
        const sim::Scenario scenario = sim::loadScenario(argv[1]);
        for (int run = 0, runs = std::atoi(argv[2]); run < runs; ++run) {
            const web::FrameCost cost = web::frameCost(scenario);
            std::printf("%d %.9f\n", cost.frames, cost.seconds);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltrane-web-frame-cost: %s\n", e.what());
        return 1;
    }
    return 0;
}
