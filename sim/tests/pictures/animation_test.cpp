// Choosing the frames of the sheet and the animation, the animation's timing, and finding
// the converter.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "sim/picture/animation.h"
#include "sim/picture/frame_picture.h"
#include "support/case_name.h"
#include "support/run_sim.h"

namespace {

using sim::FramePicture;

std::vector<FramePicture> picturesAt(const std::vector<double>& times) {
    std::vector<FramePicture> out;
    for (std::size_t i = 0; i < times.size(); ++i) {
        out.push_back({"/pictures/frame-" + std::to_string(i) + ".png", int(i), times[i]});
    }
    return out;
}

struct Picking {
    const char* name;
    std::size_t count;
    std::size_t most;
};

void PrintTo(const Picking& p, std::ostream* os) { *os << p.name; }

class EvenlyPicked : public testing::TestWithParam<Picking> {};

TEST_P(EvenlyPicked, KeepsTheFirstAndTheLastInOrderAndNoMoreThanAsked) {
    std::vector<double> times;
    for (std::size_t i = 0; i < GetParam().count; ++i) times.push_back(double(i) * 0.5);
    const auto all = picturesAt(times);
    const auto picked = sim::evenlyPicked(all, GetParam().most);
    ASSERT_EQ(picked.size(), std::min(GetParam().count, GetParam().most));
    EXPECT_EQ(picked.front().frame, 0);
    if (GetParam().most > 1) {
        EXPECT_EQ(picked.back().frame, int(GetParam().count) - 1);
    }
    for (std::size_t i = 1; i < picked.size(); ++i) EXPECT_GT(picked[i].frame, picked[i - 1].frame);
    // Evenly: no gap more than one frame longer than another.
    int shortest = 1 << 30, longest = 0;
    for (std::size_t i = 1; i < picked.size(); ++i) {
        shortest = std::min(shortest, picked[i].frame - picked[i - 1].frame);
        longest = std::max(longest, picked[i].frame - picked[i - 1].frame);
    }
    if (picked.size() > 1) {
        EXPECT_LE(longest - shortest, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, EvenlyPicked,
                         testing::Values(Picking{"FewerThanAllowed", 5, 64}, Picking{"ExactlyAllowed", 64, 64},
                                         Picking{"OneMore", 65, 64}, Picking{"Many", 1681, 64},
                                         Picking{"Two", 10, 2}, Picking{"One", 10, 1}),
                         simtest::CaseName{});

TEST(AnimationArguments, EachFrameStaysUntilTheNextWasCapturedAndTheLastHolds) {
    const auto args = sim::animationArguments(picturesAt({0.0, 0.5, 0.51, 2.0}), 960, "animation.gif");
    const std::vector<std::string> expected{
        "-loop", "0",
        "-delay", "50", "frame-0.png[960x]",
        "-delay", "2", "frame-1.png[960x]",  // a hundredth of a second is played too slowly; two are not
        "-delay", "149", "frame-2.png[960x]",
        "-delay", std::to_string(sim::kLastFrameHoldCentiseconds), "frame-3.png[960x]",
        "-layers", "Optimize", "animation.gif"};
    EXPECT_EQ(args, expected);
}

TEST(FindProgram, FindsTheFirstExecutableOnTheSearchPath) {
    const auto dir = simtest::scratchDir("path");
    for (const char* sub : {"a", "b", "c"}) std::filesystem::create_directories(dir / sub);
    simtest::writeFile(dir / "a" / "convert", "not executable");
    simtest::writeFile(dir / "b" / "convert", "#!/bin/sh\n");
    simtest::writeFile(dir / "c" / "convert", "#!/bin/sh\n");
    chmod((dir / "b" / "convert").c_str(), 0755);
    chmod((dir / "c" / "convert").c_str(), 0755);
    std::filesystem::create_directories(dir / "d" / "convert");  // a directory is not a program

    const std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string(),
                      d = (dir / "d").string();
    EXPECT_EQ(sim::findProgram("convert", a + ":" + d + ":" + b + ":" + c), dir / "b" / "convert");
    EXPECT_EQ(sim::findProgram("convert", c + ":" + b), dir / "c" / "convert");
    EXPECT_TRUE(sim::findProgram("convert", a + ":" + d).empty());
}

}  // namespace
