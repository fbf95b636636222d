// The --out directory after a second call: this call's pictures and nothing of the earlier
// call's that would pass for them; other files untouched; no working files left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/run_sim.h"

namespace {

std::set<std::string> filesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(OutDirectory, ASecondCallLeavesOnlyItsOwnPictures) {
    const auto dir = simtest::scratchDir("again");
    const auto out = dir / "out";
    simtest::writeFile(dir / "long.json", R"({"duration": 1, "fps": 10, "canvas": [64, 48], "capture": {"frames": [0, 5, 9]}})");
    simtest::writeFile(dir / "short.json", R"({"duration": 1, "fps": 10, "canvas": [64, 48], "capture": {"frames": [0, 5]}})");
    auto result = simtest::runSim({"--out", out.string(), (dir / "long.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    simtest::writeFile(out / "notes.txt", "mine");

    result = simtest::runSim({"--out", out.string(), (dir / "short.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::set<std::string> names = filesIn(out);
    // The animation's file, where this machine can make one.
    std::erase_if(names, [](const std::string& name) { return name.rfind("animation.", 0) == 0; });
    EXPECT_EQ(names, (std::set<std::string>{"frame-00000.png", "frame-00005.png", "notes.txt", "replay.html", "sheet.png"}));
    EXPECT_EQ(simtest::readFile(out / "notes.txt"), "mine");
    // The notes name the pictures where they are, not where they were drawn.
    EXPECT_NE(result.err.find("drawn in " + out.string() + " ("), std::string::npos) << result.err;
}

// A picture that could not be written fails the call, and the earlier pictures stay.
TEST(OutDirectory, APictureThatCannotBeWrittenFailsTheCallAndKeepsTheEarlierPictures) {
    const auto dir = simtest::scratchDir("picture-fails");
    const auto out = dir / "out";
    std::filesystem::create_directories(out);
    simtest::writeFile(out / "sheet.png", "earlier");
    simtest::writeFile(dir / "s.json", R"({"duration": 1, "fps": 10, "canvas": [320, 240], "capture": {"frames": [0, 5]}})");
    // Files of at most 1 KiB: every picture of this size is larger.
    const auto result = simtest::runSimIn({"ulimit -f 2", "", ""}, {"--out", out.string(), (dir / "s.json").string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
    EXPECT_EQ(filesIn(out), (std::set<std::string>{"sheet.png"}));
    EXPECT_EQ(simtest::readFile(out / "sheet.png"), "earlier");
}

}  // namespace
