// Reads a JSON document as the scenario reader needs it: like nlohmann's own parser, but a
// number too large for a double, a key given twice in one object and nesting deeper than
// any scenario needs are errors that name the place ("events[2].t").
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sim {

// The document cannot be read. `path()` is the place, empty for the whole document.
class DocumentError : public std::runtime_error {
public:
    DocumentError(std::string path, const std::string& problem) : std::runtime_error(problem), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline constexpr int kMostJsonDepth = 64;

// Throws DocumentError.
nlohmann::json readJsonDocument(const std::string& text);

}  // namespace sim
