// Outputs that never pass for complete when they are not. A file is written to a temporary
// file beside it and renamed into place only once every byte is written, so that a run that
// fails leaves the earlier file as it was, or none. Every write is checked, and a failure
// keeps the system's reason.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace sim {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stream buffer over a file descriptor that remembers its first failure and writes
// nothing after it.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd);
    ~DescriptorBuffer() override;
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }  // the system's reason

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool drain();

    int fd_;
    std::string error_;
    char buffer_[1 << 16];
};

// Standard output, checked.
class StandardOutput {
public:
    StandardOutput();
    std::ostream& stream() { return stream_; }
    // Empty when everything reached standard output; otherwise what went wrong.
    std::string finish();
    bool failed() const { return buffer_.failed(); }

private:
    DescriptorBuffer buffer_;
    std::ostream stream_;
};

// A file written in full or not at all. A file that is not a regular one (a device, a pipe)
// is written in place, as there is nothing to rename.
class OutputFile {
public:
    // Opens the temporary file; throws OutputError naming `path` with the reason.
    explicit OutputFile(const std::filesystem::path& path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return *stream_; }
    bool failed() const { return buffer_->failed(); }
    // The file replaced at the end (through a link, the file it points to); empty when the
    // file is written in place.
    std::filesystem::path replaced() const { return temporary_.empty() ? std::filesystem::path() : target_; }
    // Puts the file in place. Empty on success, otherwise what went wrong; the temporary
    // file is gone either way.
    std::string commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty when written in place
    int fd_ = -1;
    std::unique_ptr<DescriptorBuffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

// Whether two paths name one file (through links too); false when either is missing.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether two paths name one place once made, through the links that exist.
bool samePlace(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether `path` names the pipe, terminal or device that standard output is (/dev/stdout,
// /dev/fd/1): what is written through it would mix with standard output's own lines.
bool isStandardOutput(const std::filesystem::path& path);

// Ignores the signal that a write beyond the file size limit sends, so that such a write
// fails with its reason ("File too large") instead of killing the program mid-file.
void reportOversizedWrites();

}  // namespace sim
