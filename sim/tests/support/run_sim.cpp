#include "support/run_sim.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

namespace simtest {

namespace {

#ifdef _WIN32
std::string quoted(const std::string& arg) { return "\"" + arg + "\""; }
constexpr const char* kNoInput = " <NUL";
// cmd.exe drops the outer quotes of a command line that starts with one.
std::string shellCommand(const std::string& command) { return "\"" + command + "\""; }
int exitCodeOf(int status) { return status; }
#else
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
constexpr const char* kNoInput = " </dev/null";
std::string shellCommand(const std::string& command) { return command; }
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
#endif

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

namespace {

std::string simUnderTest() {
    const char* other = std::getenv("VELTRANE_SIM_UNDER_TEST");
    return other && *other ? other : VELTRANE_SIM_PATH;
}

SimResult runWith(const Shell& shell, const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& environment) {
    const auto dir = scratchDir("run");
    const auto outFile = shell.output.empty() ? dir / "stdout.txt" : std::filesystem::path(shell.output);
    const auto errFile = dir / "stderr.txt";
    std::string command = shell.setup.empty() ? "" : shell.setup + "; ";
#ifdef _WIN32
    for (const auto& [name, value] : environment) command += "set \"" + name + "=" + value + "\" && ";
#else
    for (const auto& [name, value] : environment) command += name + "=" + quoted(value) + " ";
#endif
    command += quoted(program);
    for (const auto& a : args) command += " " + quoted(a);
    command += " >" + quoted(outFile.string()) + " 2>" + quoted(errFile.string()) +
               (shell.input.empty() ? kNoInput : " <" + quoted(shell.input));
    const int status = std::system(shellCommand(command).c_str());
    SimResult result;
    result.exitCode = exitCodeOf(status);
    if (shell.output.empty()) result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

}  // namespace

SimResult runSim(const std::vector<std::string>& args) { return runWith({}, simUnderTest(), args, {}); }

SimResult runSimIn(const Shell& shell, const std::vector<std::string>& args) {
    return runWith(shell, simUnderTest(), args, {});
}

SimResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& environment) {
    return runWith({}, program, args, environment);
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

namespace simtest {

Trace::Trace(std::vector<nlohmann::json> r) : records(std::move(r)) {}

std::vector<std::string> Trace::logs() const {
    std::vector<std::string> out;
    for (const auto& r : records) {
        if (r.contains("log")) out.push_back(r["log"]);
    }
    return out;
}

std::vector<std::string> Trace::hooks() const {
    std::vector<std::string> out;
    for (const auto& r : records) {
        if (r.contains("hook")) out.push_back(r["hook"]);
    }
    return out;
}

std::vector<nlohmann::json> Trace::hookRecords(const std::string& eventName) const {
    std::vector<nlohmann::json> out;
    for (const auto& r : records) {
        if (r.contains("hook") && r["hook"] == eventName) out.push_back(r);
    }
    return out;
}

std::vector<nlohmann::json> Trace::frames() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : records) {
        if (r.contains("frame")) out.push_back(r);
    }
    return out;
}

std::vector<std::string> frameTexts(const nlohmann::json& frame) {
    std::vector<std::string> out;
    for (const auto& op : frame["ops"]) {
        if (op[0] == "text") out.push_back(op[1]);
    }
    return out;
}

int frameLines(const nlohmann::json& frame) {
    int n = 0;
    for (const auto& op : frame["ops"]) n += op[0] == "line";
    return n;
}

bool inOrder(const std::vector<std::string>& haystack, const std::vector<std::string>& needles) {
    std::size_t next = 0;
    for (const auto& h : haystack) {
        if (next < needles.size() && h == needles[next]) ++next;
    }
    return next == needles.size();
}

}  // namespace simtest
