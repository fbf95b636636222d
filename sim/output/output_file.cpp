/*
 * Writes output through a checked descriptor buffer and puts files in place by renaming.
 * OutputFile picks its way of writing in the constructor: a device or pipe is opened directly,
 * anything else gets a temporary file in the target's directory. commit() flushes, closes and
 * renames, and the destructor removes a temporary file that was never committed. Failures of
 * write() are kept in the buffer, so callers must flush before they ask for them.
 */
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "terminal.h"
#include "working_files.h"

namespace sim {

namespace {

#ifdef _WIN32
// O_BINARY keeps the runtime from turning each newline into two bytes.
constexpr int kWriteFlags = O_WRONLY | O_BINARY;
#else
// O_CLOEXEC keeps the descriptor out of programs this one may start.
constexpr int kWriteFlags = O_WRONLY | O_CLOEXEC;
#endif

std::string reason(int error) { return std::strerror(error); }

}  // namespace

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

// A failure here can no longer be reported, so finish() and commit() flush beforehand.
DescriptorBuffer::~DescriptorBuffer() { drain(); }

// write() may take only part: of 65536 bytes it may accept 40000, and the loop goes on with the
// other 25536. A call interrupted by a signal is repeated. The buffer is emptied even after a
// failure, which drops those bytes but leaves room for overflow().
bool DescriptorBuffer::drain() {
    const char* next = pbase();
    std::size_t left = std::size_t(pptr() - pbase());
    while (left > 0 && error_.empty()) {
        const auto wrote = ::write(fd_, next, static_cast<unsigned>(left));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            error_ = reason(errno);
        } else {
            next += wrote;
            left -= std::size_t(wrote);
        }
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_.empty();
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    // Called with eof, this only drains; not_eof() turns that into a value that still means
    // success.
    return traits_type::not_eof(c);
}

int DescriptorBuffer::sync() { return drain() ? 0 : -1; }

StandardOutput::StandardOutput() : buffer_(1), stream_(&buffer_) {}

std::string StandardOutput::finish() {
    stream_.flush();
    if (buffer_.failed()) return "cannot write to standard output: " + buffer_.error();
    return {};
}

OutputFile::OutputFile(const std::filesystem::path& path) : target_(path) {
    const std::string shown = "cannot write " + terminalSafe(path.string()) + ": ";
    std::error_code ec;
    struct stat info {};
    // stat() follows links, so `info` describes the file a link points to.
    const bool exists = ::stat(path.string().c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) throw OutputError(shown + reason(EISDIR));
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a pipe (a shell's >(...), /dev/stdout), written where it is, through
        // whatever links name it.
        fd_ = ::open(path.string().c_str(), kWriteFlags | O_TRUNC);
        if (fd_ < 0) throw OutputError(shown + reason(errno));
    } else {
        // Through a link the file it points to is replaced, and the link stays.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
            target_ = std::filesystem::weakly_canonical(path, ec);
            if (ec) throw OutputError(shown + ec.message());
        }
        // The temporary file shares the target's directory because a rename cannot cross file
        // systems. A bare name such as "out.json" has an empty parent, hence ".".
        const std::filesystem::path dir = target_.parent_path().empty() ? "." : target_.parent_path();
        removeDeadRunsLeftovers(dir);
        // O_EXCL refuses a name already taken, and the next k is tried; any other error, or a
        // taken name at k = 101, gives up.
        for (int k = 0; fd_ < 0; ++k) {
            temporary_ = dir / (workingName(k) + ".tmp");
            fd_ = ::open(temporary_.string().c_str(), kWriteFlags | O_CREAT | O_EXCL, 0666);
            if (fd_ < 0 && (errno != EEXIST || k > 100)) {
                // Saved at once, as later calls may change errno.
                const int error = errno;
                temporary_.clear();
                throw OutputError(shown + reason(error));
            }
        }
        lockOpenFile(fd_);
#ifndef _WIN32
        // The new file keeps the permissions of the one it replaces.
        if (exists) (void)::fchmod(fd_, info.st_mode & 07777);
#endif
    }
    buffer_ = std::make_unique<DescriptorBuffer>(fd_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

// The buffer's destructor still drains into fd_, so it must go before the descriptor is closed.
OutputFile::~OutputFile() {
    stream_.reset();
    buffer_.reset();
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
    }
}

std::string OutputFile::commit() {
    const std::string shown = "cannot write " + terminalSafe(target_.string()) + ": ";
    stream_->flush();
    std::string problem = buffer_->failed() ? shown + buffer_->error() : "";
    const int fd = fd_;
    // Cleared before closing, so the destructor cannot close a number that has since been given to
    // another file.
    fd_ = -1;
    // close() can report a write error that only shows up late; an earlier problem takes
    // precedence.
    if (::close(fd) != 0 && problem.empty()) problem = shown + reason(errno);
    if (temporary_.empty()) return problem;
    std::error_code ec;
    if (problem.empty()) {
        std::filesystem::rename(temporary_, target_, ec);
        if (ec) problem = shown + ec.message();
    }
    if (!problem.empty()) std::filesystem::remove(temporary_, ec);
    // From here on the destructor has nothing to remove, and replaced() returns an empty path.
    temporary_.clear();
    return problem;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Unlike sameFile(), works for paths that do not exist yet, since weakly_canonical() resolves the
// part that exists and tidies the rest. A path that cannot be resolved matches nothing.
bool samePlace(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto resolved = [](const std::filesystem::path& p, std::error_code& ec) {
        std::filesystem::path r = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
        if (!r.has_filename()) r = r.parent_path();  // "dir/" is "dir"
        return r;
    };
    std::error_code ec;
    const std::filesystem::path ra = resolved(a, ec);
    if (ec) return false;
    const std::filesystem::path rb = resolved(b, ec);
    return !ec && ra == rb;
}

bool isStandardOutput(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    struct stat out {};
    struct stat named {};
    // Compares device and inode. A regular file gives false even when standard output is
    // redirected into it.
    return ::fstat(1, &out) == 0 && ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
#endif
}

void reportOversizedWrites() {
#ifdef SIGXFSZ
    // write() then returns an error, which drain() records like any other.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace sim
