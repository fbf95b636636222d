#include "support/run_sim.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace simtest {

namespace {

std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

}  // namespace

std::filesystem::path scratchDir(const std::string& name) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = name;
    if (info) unique += std::string("-") + info->test_suite_name() + "-" + info->name();
    for (char& c : unique) {
        if (c == '/') c = '_';
    }
    const auto dir = std::filesystem::path(testing::TempDir()) / ("veltrane-sim-" + unique);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

SimResult runSim(const std::vector<std::string>& args) {
    const auto dir = scratchDir("run");
    const auto outFile = dir / "stdout.txt";
    const auto errFile = dir / "stderr.txt";
    std::string command = quoted(VELTRANE_SIM_PATH);
    for (const auto& a : args) command += " " + quoted(a);
    command += " >" + quoted(outFile.string()) + " 2>" + quoted(errFile.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    SimResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

std::vector<nlohmann::json> readTrace(const std::filesystem::path& file) {
    std::vector<nlohmann::json> records;
    std::istringstream in(readFile(file));
    std::string line;
    while (std::getline(in, line)) records.push_back(nlohmann::json::parse(line));
    return records;
}

std::filesystem::path bundledScenario(const std::string& name) {
    return std::filesystem::path(VELTRANE_SOURCE_DIR) / "scenarios" / name;
}

}  // namespace simtest
