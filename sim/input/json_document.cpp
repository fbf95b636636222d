#include "json_document.h"

#include <cstdio>
#include <set>
#include <vector>

#include "sim/output/terminal.h"

namespace sim {

namespace {

using json = nlohmann::json;

// Builds the document through nlohmann's own builder and keeps, beside it, where in the
// document the parser is: one entry per open object or array.
class DocumentBuilder {
public:
    explicit DocumentBuilder(json& document) : builder_(document, true) {}

    bool null() { return value() && builder_.null(); }
    bool boolean(bool v) { return value() && builder_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return value() && builder_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value() && builder_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const std::string& text) { return value() && builder_.number_float(v, text); }
    bool string(std::string& v) { return value() && builder_.string(v); }
    bool binary(json::binary_t& v) { return value() && builder_.binary(v); }

    bool start_object(std::size_t n) {
        return value() && open(false) && builder_.start_object(n);
    }
    bool key(std::string& k) {
        Level& level = levels_.back();
        level.key = k;
        if (!level.keys.insert(k).second) throw DocumentError(path(false), "key given twice");
        return builder_.key(k);
    }
    bool end_object() {
        levels_.pop_back();
        return builder_.end_object();
    }
    bool start_array(std::size_t n) { return value() && open(true) && builder_.start_array(n); }
    bool end_array() {
        levels_.pop_back();
        return builder_.end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string& token, const Exception& e) {
        if (e.id == 406) throw DocumentError(path(false), "number too large: " + printable(token));
        // The parser's message quotes what it last read, which may be any byte of the file.
        throw DocumentError("", "not valid JSON: " + printable(e.what()));
    }

private:
    struct Level {
        bool array = false;
        std::size_t next = 0;     // array: the index of the next element
        std::string key;          // object: the key of the value being read
        std::set<std::string> keys;
    };

    // A value starts: in an array it takes the next index.
    bool value() {
        if (!levels_.empty() && levels_.back().array) ++levels_.back().next;
        return true;
    }

    bool open(bool array) {
        if (levels_.size() >= std::size_t(kMostJsonDepth)) {
            throw DocumentError(path(true), "nested deeper than " + std::to_string(kMostJsonDepth) + " levels");
        }
        levels_.push_back({array, 0, {}, {}});
        return true;
    }

    // The place being read. An array's element that has begun has the index before `next`;
    // one that failed before it began (a number out of range) has `next`.
    std::string path(bool elementBegun) const {
        std::string p;
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            const Level& level = levels_[i];
            if (level.array) {
                const bool begun = elementBegun || i + 1 < levels_.size();
                p += "[" + std::to_string(begun ? level.next - 1 : level.next) + "]";
            } else if (!level.key.empty() || !level.keys.empty()) {
                p += (p.empty() ? "" : ".") + printable(level.key);
            }
        }
        return p;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::vector<Level> levels_;
};

}  // namespace

json readJsonDocument(const std::string& text) {
    json document;
    DocumentBuilder builder(document);
    try {
        json::sax_parse(text, &builder);
    } catch (const json::exception& e) {
        throw DocumentError("", "not valid JSON: " + printable(e.what()));
    }
    return document;
}

}  // namespace sim
