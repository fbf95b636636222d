// pe_info: prints what a Windows DLL shows to its host and to the user, read straight from
// the file rather than through the toolchain that built it: the names it exports (and
// whether each is code or data) and its version resource.
//
//   pe_info FILE
//
// One fact per line, in a fixed order, so that a script can compare the output:
//   machine x86-64
//   export NAME code|data            in the order of the export name table
//   version file A.B.C.D             from the fixed part of the version resource
//   version product A.B.C.D
//   version type dll|exe|other
//   string TABLE KEY VALUE           e.g. "string 040904B0 InternalName Veltrane.dll"
//   translation LANG CODEPAGE        e.g. "translation 0409 1200"
// A file without exports or without a version resource simply prints no such lines.
// Exit status 0 on success, 1 when the file cannot be read or is not a well-formed PE
// image (the message goes to standard error).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Bounds-checked reading of little-endian values
// ---------------------------------------------------------------------------------------

struct Malformed {
    std::string what;
};

class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : data_(std::move(data)) {}

    std::size_t size() const { return data_.size(); }

    std::uint16_t u16(std::size_t at) const {
        need(at, 2);
        return static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8));
    }
    std::uint32_t u32(std::size_t at) const {
        need(at, 4);
        return static_cast<std::uint32_t>(data_[at]) | (static_cast<std::uint32_t>(data_[at + 1]) << 8) |
               (static_cast<std::uint32_t>(data_[at + 2]) << 16) | (static_cast<std::uint32_t>(data_[at + 3]) << 24);
    }
    // A NUL-terminated 8-bit string; the terminator must lie inside the file.
    std::string cString(std::size_t at) const {
        std::string text;
        for (std::size_t i = at;; ++i) {
            need(i, 1);
            if (data_[i] == 0) return text;
            text.push_back(static_cast<char>(data_[i]));
        }
    }
    void need(std::size_t at, std::size_t count) const {
        if (at > data_.size() || count > data_.size() - at) throw Malformed{"read past the end of the file"};
    }

private:
    std::vector<unsigned char> data_;
};

// ---------------------------------------------------------------------------------------
// PE image layout: headers, sections, data directories
// ---------------------------------------------------------------------------------------

constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineI386 = 0x014c;
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;
constexpr std::uint32_t kSectionExecutable = 0x20000000;
constexpr int kDirectoryExport = 0;
constexpr int kDirectoryResource = 2;

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
    std::uint32_t characteristics;
};

struct Directory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

struct Image {
    const Bytes& bytes;
    std::uint16_t machine = 0;
    std::vector<Section> sections;
    std::vector<Directory> directories;

    const Section* sectionOf(std::uint32_t rva) const {
        for (const Section& s : sections) {
            const std::uint32_t extent = s.virtualSize ? s.virtualSize : s.rawSize;
            if (rva >= s.virtualAddress && rva - s.virtualAddress < extent) return &s;
        }
        return nullptr;
    }
    // File offset of an address of the loaded image; the address must have bytes in the file.
    std::size_t offsetOf(std::uint32_t rva) const {
        const Section* s = sectionOf(rva);
        if (!s || rva - s->virtualAddress >= s->rawSize) throw Malformed{"address outside the file's sections"};
        return static_cast<std::size_t>(s->rawOffset) + (rva - s->virtualAddress);
    }
    Directory directory(int index) const {
        return index < static_cast<int>(directories.size()) ? directories[static_cast<std::size_t>(index)] : Directory{};
    }
};

Image readHeaders(const Bytes& bytes) {
    Image image{bytes, 0, {}, {}};
    if (bytes.size() < 0x40 || bytes.u16(0) != 0x5a4d) throw Malformed{"no MZ header"};
    const std::size_t pe = bytes.u32(0x3c);
    if (bytes.u32(pe) != 0x00004550) throw Malformed{"no PE signature"};
    const std::size_t coff = pe + 4;
    image.machine = bytes.u16(coff);
    const std::uint16_t sectionCount = bytes.u16(coff + 2);
    const std::uint16_t optionalSize = bytes.u16(coff + 16);
    const std::size_t optional = coff + 20;

    const std::uint16_t magic = bytes.u16(optional);
    std::size_t countAt = 0;
    if (magic == kMagicPe32Plus) {
        countAt = optional + 108;
    } else if (magic == kMagicPe32) {
        countAt = optional + 92;
    } else {
        throw Malformed{"unknown optional header"};
    }
    const std::uint32_t directoryCount = bytes.u32(countAt);
    if (countAt + 4 + static_cast<std::size_t>(directoryCount) * 8 > optional + optionalSize) {
        throw Malformed{"data directories overrun the optional header"};
    }
    for (std::uint32_t i = 0; i < directoryCount; ++i) {
        const std::size_t at = countAt + 4 + static_cast<std::size_t>(i) * 8;
        image.directories.push_back({bytes.u32(at), bytes.u32(at + 4)});
    }

    const std::size_t table = optional + optionalSize;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = table + static_cast<std::size_t>(i) * 40;
        Section s{bytes.u32(at + 12), bytes.u32(at + 8), bytes.u32(at + 20), bytes.u32(at + 16), bytes.u32(at + 36)};
        bytes.need(s.rawOffset, s.rawSize);
        image.sections.push_back(s);
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// Exports
// ---------------------------------------------------------------------------------------

struct Export {
    std::string name;
    bool code;
};

std::vector<Export> readExports(const Image& image) {
    std::vector<Export> exports;
    const Directory dir = image.directory(kDirectoryExport);
    if (dir.rva == 0 || dir.size == 0) return exports;
    const Bytes& b = image.bytes;
    const std::size_t at = image.offsetOf(dir.rva);
    const std::uint32_t functionCount = b.u32(at + 20);
    const std::uint32_t nameCount = b.u32(at + 24);
    const std::uint32_t functions = b.u32(at + 28);
    const std::uint32_t names = b.u32(at + 32);
    const std::uint32_t ordinals = b.u32(at + 36);
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        const std::string name = b.cString(image.offsetOf(b.u32(image.offsetOf(names + i * 4))));
        const std::uint16_t ordinal = b.u16(image.offsetOf(ordinals + i * 2));
        if (ordinal >= functionCount) throw Malformed{"export '" + name + "' has no address"};
        const std::uint32_t address = b.u32(image.offsetOf(functions + ordinal * 4u));
        // An address inside the export directory is a forwarder to another DLL, not a definition.
        const bool forwarded = address >= dir.rva && address - dir.rva < dir.size;
        const Section* section = forwarded ? nullptr : image.sectionOf(address);
        if (!forwarded && !section) throw Malformed{"export '" + name + "' points outside the image"};
        exports.push_back({name, section && (section->characteristics & kSectionExecutable)});
    }
    return exports;
}

// ---------------------------------------------------------------------------------------
// The version resource
// ---------------------------------------------------------------------------------------

constexpr std::uint32_t kResourceVersion = 16;
constexpr std::uint32_t kFixedInfoSignature = 0xfeef04bd;

// The data of the first RT_VERSION resource (any name, any language), if there is one.
std::optional<std::pair<std::size_t, std::size_t>> findVersionData(const Image& image) {
    const Directory dir = image.directory(kDirectoryResource);
    if (dir.rva == 0 || dir.size == 0) return std::nullopt;
    const Bytes& b = image.bytes;
    const std::size_t root = image.offsetOf(dir.rva);

    // Entry offsets are relative to the start of the resource data; the top bit marks a
    // subdirectory. Three levels: type, name, language.
    auto entries = [&](std::size_t directoryAt) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
        const std::size_t count = static_cast<std::size_t>(b.u16(directoryAt + 12)) + b.u16(directoryAt + 14);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = directoryAt + 16 + i * 8;
            list.emplace_back(b.u32(at), b.u32(at + 4));
        }
        return list;
    };
    auto subdirectory = [&](std::uint32_t offset) -> std::size_t {
        if (!(offset & 0x80000000u)) throw Malformed{"resource tree ends too early"};
        if ((offset & 0x7fffffffu) >= dir.size) throw Malformed{"resource entry outside the resource data"};
        return root + (offset & 0x7fffffffu);
    };

    for (const auto& [type, typeOffset] : entries(root)) {
        if (type != kResourceVersion) continue;  // named types have the top bit set and never match
        const auto nameEntries = entries(subdirectory(typeOffset));
        if (nameEntries.empty()) continue;
        const auto languageEntries = entries(subdirectory(nameEntries.front().second));
        if (languageEntries.empty()) continue;
        const std::uint32_t leaf = languageEntries.front().second;
        if (leaf & 0x80000000u) throw Malformed{"version resource is a directory, not data"};
        if (leaf >= dir.size) throw Malformed{"resource entry outside the resource data"};
        const std::uint32_t dataRva = b.u32(root + leaf);
        const std::uint32_t dataSize = b.u32(root + leaf + 4);
        const std::size_t data = image.offsetOf(dataRva);
        b.need(data, dataSize);
        return std::make_pair(data, static_cast<std::size_t>(dataSize));
    }
    return std::nullopt;
}

// Windows text is UTF-16; the tables here are plain ASCII in practice, but the rest of the
// BMP is written as UTF-8 rather than dropped.
std::string utf8(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xe0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

// One node of the version tree: {wLength, wValueLength, wType, key, padding, value,
// padding, children}. Every node starts on a 32-bit boundary from the start of the tree.
struct Block {
    std::size_t start;
    std::size_t end;         // start + wLength
    std::uint16_t valueLength;
    std::uint16_t type;      // 1: value is text, 0: binary
    std::u16string key;
    std::size_t value;       // first byte after the key's padding
};

std::size_t align4(std::size_t base, std::size_t at) { return base + ((at - base + 3) & ~std::size_t{3}); }

Block readBlock(const Bytes& b, std::size_t base, std::size_t at, std::size_t limit) {
    Block block{};
    block.start = at;
    const std::uint16_t length = b.u16(at);
    if (length < 6 || at + length > limit) throw Malformed{"version block overruns its parent"};
    block.end = at + length;
    block.valueLength = b.u16(at + 2);
    block.type = b.u16(at + 4);
    std::size_t i = at + 6;
    for (;; i += 2) {
        if (i + 2 > block.end) throw Malformed{"version block key is not terminated"};
        const char16_t c = static_cast<char16_t>(b.u16(i));
        if (c == 0) break;
        block.key.push_back(c);
    }
    block.value = std::min(align4(base, i + 2), block.end);
    return block;
}

std::vector<Block> children(const Bytes& b, std::size_t base, std::size_t from, const Block& parent) {
    std::vector<Block> list;
    for (std::size_t at = align4(base, from); at + 6 <= parent.end; at = align4(base, at)) {
        const Block child = readBlock(b, base, at, parent.end);
        list.push_back(child);
        at = child.end;
    }
    return list;
}

std::u16string textValue(const Bytes& b, const Block& block) {
    std::u16string text;
    for (std::size_t i = block.value; i + 2 <= block.end; i += 2) {
        const char16_t c = static_cast<char16_t>(b.u16(i));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

std::string dottedVersion(std::uint32_t high, std::uint32_t low) {
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xffff) + "." + std::to_string(low >> 16) + "." +
           std::to_string(low & 0xffff);
}

void printVersion(const Bytes& b, std::size_t data, std::size_t size) {
    const Block root = readBlock(b, data, data, data + size);
    if (root.key != u"VS_VERSION_INFO") throw Malformed{"version resource has the wrong root key"};
    std::size_t after = root.value;
    if (root.valueLength != 0) {
        if (root.valueLength < 52 || root.value + 52 > root.end) throw Malformed{"version resource's fixed part is too short"};
        if (b.u32(root.value) != kFixedInfoSignature) throw Malformed{"version resource's fixed part has a bad signature"};
        std::printf("version file %s\n", dottedVersion(b.u32(root.value + 8), b.u32(root.value + 12)).c_str());
        std::printf("version product %s\n", dottedVersion(b.u32(root.value + 16), b.u32(root.value + 20)).c_str());
        const std::uint32_t fileType = b.u32(root.value + 36);
        std::printf("version type %s\n", fileType == 2 ? "dll" : fileType == 1 ? "exe" : "other");
        after = root.value + root.valueLength;
    }
    for (const Block& info : children(b, data, after, root)) {
        if (info.key == u"StringFileInfo") {
            for (const Block& table : children(b, data, info.value, info)) {
                for (const Block& entry : children(b, data, table.value, table)) {
                    std::printf("string %s %s %s\n", utf8(table.key).c_str(), utf8(entry.key).c_str(),
                                utf8(textValue(b, entry)).c_str());
                }
            }
        } else if (info.key == u"VarFileInfo") {
            for (const Block& var : children(b, data, info.value, info)) {
                if (var.key != u"Translation") continue;
                for (std::size_t i = var.value; i + 4 <= var.end && i + 4 <= var.value + var.valueLength; i += 4) {
                    std::printf("translation %04X %u\n", b.u16(i), static_cast<unsigned>(b.u16(i + 2)));
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pe_info FILE\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pe_info: cannot open %s\n", argv[1]);
        return 1;
    }
    const Bytes bytes{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    try {
        const Image image = readHeaders(bytes);
        std::printf("machine %s\n", image.machine == kMachineAmd64  ? "x86-64"
                                    : image.machine == kMachineI386 ? "x86"
                                                                    : "other");
        for (const Export& e : readExports(image)) std::printf("export %s %s\n", e.name.c_str(), e.code ? "code" : "data");
        if (const auto version = findVersionData(image)) printVersion(bytes, version->first, version->second);
    } catch (const Malformed& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "pe_info: %s: %s\n", argv[1], e.what.c_str());
        return 1;
    }
    return 0;
}
