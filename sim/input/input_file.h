// Reads a whole input file that a person names on the command line: a regular file, or
// standard input for "-", never more than a given size. Every refusal carries the system's
// reason, so that "cannot read" never stands alone.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace sim {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes; throws InputError with a message that starts with the file's name
// ("standard input" for "-").
std::string readInputFile(const std::string& path, std::size_t mostBytes);

// A whole input file's bytes, read-only. A regular file is mapped into memory where the system
// can: a large one is neither copied nor written page by page into memory of its own before it
// is read. Elsewhere (standard input, an empty or unmappable file, Windows) it is read.
//
// A mapped file must not be cut short while it is mapped; the trace writer, like every output
// of this program, replaces a file by renaming a new one over it, which leaves a mapping of the
// old one as it was.
class InputBytes {
public:
    InputBytes() = default;
    explicit InputBytes(std::string text) : text_(std::move(text)) {}
    ~InputBytes();
    InputBytes(InputBytes&& other) noexcept;
    InputBytes& operator=(InputBytes&& other) noexcept;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    std::string_view view() const { return mapped_ ? std::string_view(mapped_, mappedSize_) : std::string_view(text_); }
    bool mapped() const { return mapped_ != nullptr; }

private:
    friend InputBytes mapInputFile(const std::string& path, std::size_t mostBytes);
    // The mapping of `size` bytes at `address`, unmapped when the object goes.
    InputBytes(const char* address, std::size_t size) : mapped_(address), mappedSize_(size) {}

    std::string text_;
    const char* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
};

// The file's bytes as readInputFile reads them, with the same refusals, mapped where it can be.
InputBytes mapInputFile(const std::string& path, std::size_t mostBytes);

// The refusal of a file of `bytes` bytes, more than `mostBytes`: "NAME: N bytes, larger than ...".
std::string tooLargeMessage(const std::string& name, unsigned long long bytes, std::size_t mostBytes);

// The refusal of a stream that goes on past `mostBytes`: "NAME: larger than ...".
std::string streamTooLargeMessage(const std::string& name, std::size_t mostBytes);

// What kind of file `mode` (a stat st_mode) describes, for messages: "a directory", ...
std::string fileKind(unsigned mode);

}  // namespace sim
