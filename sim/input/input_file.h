// Reads a whole input file that a person names on the command line: a regular file, or
// standard input for "-", never more than a given size. Every refusal carries the system's
// reason, so that "cannot read" never stands alone.
#pragma once

#include <cstddef>
#include <memory>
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

// A whole input file's bytes, read-only. A regular file's are read, where the system can,
// into memory mapped for them at once, all its pages made in one step rather than one fault
// at a time: a large file costs little more than its reading. Elsewhere (standard input, an
// empty file, Windows) they are read into a string.
class InputBytes {
public:
    InputBytes() = default;
    explicit InputBytes(std::string text) : text_(std::move(text)) {}

    std::string_view view() const {
        return mapped_ ? std::string_view(mapped_.get(), length_) : std::string_view(text_);
    }
    bool mapped() const { return mapped_ != nullptr; }

private:
    friend InputBytes mapInputFile(const std::string& path, std::size_t mostBytes);
    // Gives back memory mapped for a file's bytes.
    struct Unmap {
        std::size_t size;
        void operator()(char* address) const;
    };
    // The mapping of `size` bytes at `address`, unmapped when the object goes.
    InputBytes(char* address, std::size_t size) : mapped_(address, Unmap{size}) {}

    std::string text_;
    std::unique_ptr<char, Unmap> mapped_;
    std::size_t length_ = 0;  // of the mapping, the bytes read into it
};

// The file's bytes as readInputFile reads them, with the same refusals, in memory mapped for
// them where the system can.
InputBytes mapInputFile(const std::string& path, std::size_t mostBytes);

// The refusal of a file of `bytes` bytes, more than `mostBytes`: "NAME: N bytes, larger than ...".
std::string tooLargeMessage(const std::string& name, unsigned long long bytes, std::size_t mostBytes);

// The refusal of a stream that goes on past `mostBytes`: "NAME: larger than ...".
std::string streamTooLargeMessage(const std::string& name, std::size_t mostBytes);

// What kind of file `mode` (a stat st_mode) describes, for messages: "a directory", ...
std::string fileKind(unsigned mode);

}  // namespace sim
