// An input file mapped into memory: the same bytes and the same refusals as one read, and
// bytes that stay where they are as the object holding them is moved.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/tests/support/run_sim.h"

#include "sim/input/input_file.h"

namespace sim {
namespace {

// Several pages, no two alike in the first bytes of each, and a last page not full.
std::string pagesOfText() {
    std::string text;
    for (int k = 0; text.size() < 3 * 4096 + 123; ++k) text += "line " + std::to_string(k) + ": {\"t\":1.5}\n";
    return text;
}

std::string refusalOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const InputError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(MappedInputFile, HoldsTheBytesThatReadingGives) {
    const auto file = simtest::scratchDir("mapped-input") / "trace.jsonl";
    const std::string text = pagesOfText();
    simtest::writeFile(file, text);
    const InputBytes bytes = mapInputFile(file.string(), 1 << 20);
    EXPECT_EQ(bytes.view(), text);
    EXPECT_EQ(bytes.view(), readInputFile(file.string(), 1 << 20));
#ifndef _WIN32
    EXPECT_TRUE(bytes.mapped()) << "a regular file is read into memory mapped for it";
#endif
}

// The bytes are the program's own once read: the file cut short or written over in place
// afterwards (another program at work on it) changes nothing of them, and never ends the run.
TEST(MappedInputFile, KeepsItsBytesWhenTheFileIsCutShortOrWrittenOver) {
    const auto file = simtest::scratchDir("mapped-cut") / "trace.jsonl";
    const std::string text = pagesOfText();
    simtest::writeFile(file, text);
    const InputBytes bytes = mapInputFile(file.string(), 1 << 20);
    std::filesystem::resize_file(file, 10);
    EXPECT_EQ(bytes.view(), text);
    simtest::writeFile(file, std::string(text.size(), 'x'));
    EXPECT_EQ(bytes.view(), text);
}

TEST(MappedInputFile, OfAnEmptyFileIsEmpty) {
    const auto file = simtest::scratchDir("mapped-empty") / "empty.jsonl";
    simtest::writeFile(file, "");
    EXPECT_EQ(mapInputFile(file.string(), 1 << 20).view(), "");
}

TEST(MappedInputFile, KeepsItsBytesWhenMoved) {
    const auto dir = simtest::scratchDir("mapped-moved");
    const std::string text = pagesOfText();
    simtest::writeFile(dir / "long.jsonl", text);
    simtest::writeFile(dir / "short.jsonl", "ab\n");

    InputBytes mapped = mapInputFile((dir / "long.jsonl").string(), 1 << 20);
    InputBytes moved(std::move(mapped));
    EXPECT_EQ(moved.view(), text);
    InputBytes assigned = mapInputFile((dir / "short.jsonl").string(), 1 << 20);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view(), text);

    // A short text read into memory sits inside the object itself.
    InputBytes small(std::string("ab\n"));
    InputBytes taken(std::move(small));
    EXPECT_EQ(taken.view(), "ab\n");
    taken = InputBytes(std::string("cd"));
    EXPECT_EQ(taken.view(), "cd");
}

TEST(MappedInputFile, IsRefusedAsAFileReadIsRefused) {
    const auto dir = simtest::scratchDir("mapped-refused");
    simtest::writeFile(dir / "large.jsonl", std::string(5000, 'x'));
    const std::vector<std::string> paths{(dir / "missing.jsonl").string(), dir.string(),
                                         (dir / "large.jsonl").string(),
#ifndef _WIN32
                                         "/dev/null"
#endif
    };
    for (const std::string& path : paths) {
        const std::string read = refusalOf([&] { readInputFile(path, 4096); });
        ASSERT_NE(read, "(accepted)") << path;
        EXPECT_EQ(refusalOf([&] { mapInputFile(path, 4096); }), read) << path;
        EXPECT_EQ(read.rfind(path + ": ", 0), 0u) << read;
    }
}

}  // namespace
}  // namespace sim
