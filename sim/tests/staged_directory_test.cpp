// The staged directory on its own: a commit that succeeded can be undone as a whole (for an
// output committed after it that failed), and what it made goes with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "sim/output/staged_directory.h"
#include "sim/tests/support/run_sim.h"

namespace fs = std::filesystem;

namespace {

// The filter handed to commit. In the first test the earlier picture matches it and is gone after
// the commit.
bool pictureName(const std::string& name) { return name.rfind("frame-", 0) == 0; }

TEST(StagedDirectory, ACommitUndoneLeavesTheTargetAsItWas) {
    const auto dir = simtest::scratchDir("undo");
    const auto out = dir / "out";
    fs::create_directories(out / "first");
    simtest::writeFile(out / "first" / "frame-00001.png", "earlier");
    simtest::writeFile(out / "first" / "notes.txt", "mine");
    // Holds names, kinds and contents, so the comparison at the end notices a changed file as well
    // as a missing one.
    const auto before = simtest::filesUnder(out);
    {
        sim::StagedDirectory staged(out);
        // One staged directory already exists in the target and the other does not, so the commit
        // has to both merge and create.
        fs::create_directories(staged.staging() / "first");
        fs::create_directories(staged.staging() / "second");
        simtest::writeFile(staged.staging() / "first" / "frame-00002.png", "new");
        simtest::writeFile(staged.staging() / "second" / "frame-00002.png", "new");
        ASSERT_EQ(staged.commit(pictureName), "");
        EXPECT_FALSE(fs::exists(out / "first" / "frame-00001.png"));
        EXPECT_EQ(simtest::readFile(out / "second" / "frame-00002.png"), "new");

        // An empty string means success, as it does for commit.
        EXPECT_EQ(staged.rollback(), "");
        EXPECT_EQ(simtest::filesUnder(out).count("first/frame-00001.png"), 1u);
    }
    // Compared after the staged directory's destructor has run, so anything it left behind would
    // count.
    EXPECT_EQ(simtest::filesUnder(out), before);
}

TEST(StagedDirectory, UndoneInANewDirectoryTakesAwayWhatItMade) {
    const auto dir = simtest::scratchDir("undo-new");
    {
        sim::StagedDirectory staged(dir / "a" / "b");
        simtest::writeFile(staged.staging() / "frame-00000.png", "new");
        ASSERT_EQ(staged.commit(pictureName), "");
        EXPECT_TRUE(fs::exists(dir / "a" / "b" / "frame-00000.png"));
        EXPECT_EQ(staged.rollback(), "");
    }
    // Neither level existed before, so the parent has to go too, not just the target itself.
    EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
