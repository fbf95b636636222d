// Reads a whole input file that a person names on the command line: a regular file, or
// standard input for "-", never more than a given size. Every refusal carries the system's
// reason, so that "cannot read" never stands alone.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace sim {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes; throws InputError with a message that starts with the file's name
// ("standard input" for "-").
std::string readInputFile(const std::string& path, std::size_t mostBytes);

// The refusal of a file of `bytes` bytes, more than `mostBytes`: "NAME: N bytes, larger than ...".
std::string tooLargeMessage(const std::string& name, unsigned long long bytes, std::size_t mostBytes);

// The refusal of a stream that goes on past `mostBytes`: "NAME: larger than ...".
std::string streamTooLargeMessage(const std::string& name, std::size_t mostBytes);

// What kind of file `mode` (a stat st_mode) describes, for messages: "a directory", ...
std::string fileKind(unsigned mode);

}  // namespace sim
