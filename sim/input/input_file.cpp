#include "input_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// Where a file's bytes are read into memory mapped for them: not Windows, nor the web build.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define VELTRANE_MAPS_FILES 1
#include <sys/mman.h>
#endif

namespace sim {

namespace {

#ifdef _WIN32
constexpr int kReadFlags = O_RDONLY | O_BINARY;
#else
// Opening a FIFO without a writer would wait for one; its kind is checked before reading.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

std::string sizeText(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// `expected`: the size the file says it has, reserved at once (a file may still grow or
// shrink while it is read).
std::string readAll(int fd, const std::string& name, std::size_t mostBytes, std::size_t expected = 0) {
    std::string text;
    text.reserve(expected);
    char buffer[65536];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw InputError(name + ": cannot read: " + std::strerror(errno));
        }
        if (got == 0) return text;
        if (text.size() + std::size_t(got) > mostBytes) {
            throw InputError(streamTooLargeMessage(name, mostBytes));
        }
        text.append(buffer, std::size_t(got));
    }
}

}  // namespace

std::string streamTooLargeMessage(const std::string& name, std::size_t mostBytes) {
    return name + ": larger than " + sizeText(mostBytes) + ", the most this program reads";
}

std::string tooLargeMessage(const std::string& name, unsigned long long bytes, std::size_t mostBytes) {
    return name + ": " + std::to_string(bytes) + " bytes, larger than " + sizeText(mostBytes) +
           ", the most this program reads";
}

std::string fileKind(unsigned mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
#ifndef _WIN32
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
#endif
    return "another kind of file";
}

namespace {

// A regular file named `path`, open, no larger than `mostBytes`; `size`: the size it says it has.
Descriptor openRegularFile(const std::string& path, std::size_t mostBytes, std::size_t& size) {
    Descriptor fd(::open(path.c_str(), kReadFlags));
    if (fd.get() < 0) throw InputError(path + ": cannot open: " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw InputError(path + ": cannot read: " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw InputError(path + ": cannot read: " + std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) throw InputError(path + ": " + fileKind(info.st_mode) + ", not a regular file");
    if (std::size_t(info.st_size) > mostBytes) {
        throw InputError(tooLargeMessage(path, static_cast<unsigned long long>(info.st_size), mostBytes));
    }
    size = std::size_t(info.st_size);
    return fd;
}

std::string readStandardInput(std::size_t mostBytes) {
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    return readAll(0, "standard input", mostBytes);
}

}  // namespace

std::string readInputFile(const std::string& path, std::size_t mostBytes) {
    if (path == "-") return readStandardInput(mostBytes);
    std::size_t size = 0;
    const Descriptor fd = openRegularFile(path, mostBytes, size);
    return readAll(fd.get(), path, mostBytes, size);
}

void InputBytes::Unmap::operator()(char* address) const {
#ifdef VELTRANE_MAPS_FILES
    ::munmap(address, size);
#else
    (void)address;
#endif
}

InputBytes mapInputFile(const std::string& path, std::size_t mostBytes) {
    if (path == "-") return InputBytes(readStandardInput(mostBytes));
    std::size_t size = 0;
    const Descriptor fd = openRegularFile(path, mostBytes, size);
#ifdef VELTRANE_MAPS_FILES
    // An empty size may be a file whose size is not known before it is read (in /proc).
    if (size > 0) {
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
        // Every page made at once, rather than one fault at a time as the bytes arrive.
        flags |= MAP_POPULATE;
#endif
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (address != MAP_FAILED) {
            char* const at = static_cast<char*>(address);
            InputBytes bytes(at, size);
            std::size_t got = 0;
            while (got < size) {
                const auto n = ::read(fd.get(), at + got, size - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw InputError(path + ": cannot read: " + std::strerror(errno));
                if (n == 0) break;  // it shrank since its size was asked
                got += std::size_t(n);
            }
            bytes.length_ = got;
            if (got < size) return bytes;
            // It may have grown since: the rest is read as any other file's bytes are.
            std::string rest = readAll(fd.get(), path, mostBytes - size);
            if (rest.empty()) return bytes;
            return InputBytes(std::string(bytes.view()) + rest);
        }
        // No memory to be had this way: read as any other.
    }
#endif
    return InputBytes(readAll(fd.get(), path, mostBytes, size));
}

}  // namespace sim
