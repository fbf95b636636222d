#include "animation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <sys/wait.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr const char* kConverter = "convert";
// Browsers play shorter GIF delays than this at a tenth of a second.
constexpr int kShortestDelay = 2;

// Runs `program` with `arguments` in `dir`, its standard output sent to standard error so
// that it never mixes with a trace on standard output. The exit status, or -1.
int runIn(const std::filesystem::path& dir, const std::filesystem::path& program,
          const std::vector<std::string>& arguments) {
    // Everything the child needs is built before fork: after it, only async-signal-safe calls.
    const std::string programText = program.string();
    const std::string dirText = dir.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programText.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (chdir(dirText.c_str()) != 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) _exit(127);
        execv(programText.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::vector<std::string> animationArguments(const std::vector<FramePicture>& pictures, int width,
                                            const std::string& fileName) {
    std::vector<std::string> args{"-loop", "0"};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        int delay = kLastFrameHoldCentiseconds;
        if (i + 1 < pictures.size()) {
            delay = std::max(kShortestDelay, int(std::lround((pictures[i + 1].t - pictures[i].t) * 100.0)));
        }
        args.push_back("-delay");
        args.push_back(std::to_string(delay));
        // The size in brackets makes convert scale each frame as it reads it.
        args.push_back(pictures[i].file.filename().string() + "[" + std::to_string(width) + "x]");
    }
    // Frames that differ little from the one before shrink to the part that changed.
    args.insert(args.end(), {"-layers", "Optimize", fileName});
    return args;
}

std::filesystem::path findProgram(const std::string& program, const std::string& searchPath) {
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        // An empty entry is the current directory, as for the shell.
        const std::string entry = end == start ? "." : searchPath.substr(start, end - start);
        const std::filesystem::path candidate = std::filesystem::path(entry) / program;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) {
            return std::filesystem::absolute(candidate, ec);
        }
        start = end + 1;
    }
    return {};
}

AnimationOutcome makeAnimation(const std::vector<FramePicture>& pictures, int frameWidth,
                               const std::filesystem::path& dir, const std::string& fileName) {
    std::error_code ec;
    // An animation left from an earlier run must not pass for this one's.
    std::filesystem::remove(dir / fileName, ec);
    const char* path = std::getenv("PATH");
    const std::filesystem::path converter = findProgram(kConverter, path ? path : "");
    if (converter.empty()) {
        return {AnimationOutcome::Status::NoConverter,
                "no animation: ImageMagick's convert is not installed (Debian package imagemagick)"};
    }
    const std::vector<FramePicture> frames = evenlyPicked(pictures, kMostAnimationFrames);
    const int width = std::min(frameWidth, kAnimationWidth);
    const int status = runIn(dir, converter, animationArguments(frames, width, fileName));
    if (status == 0 && std::filesystem::is_regular_file(dir / fileName, ec)) return {};
    std::filesystem::remove(dir / fileName, ec);
    return {AnimationOutcome::Status::Failed,
            "no animation: " + converter.string() +
                (status < 0 ? " could not be run" : " failed with exit status " + std::to_string(status))};
}

}  // namespace sim
