/*
 * Inspects library files without loading them. checkLibraryFile and librarySymbols both read the
 * ELF identification bytes first, then pick the 32-bit or 64-bit instantiation of a template that
 * goes through the headers with positioned reads and compares offsets with the file's real length
 * before using them. The remaining functions demangle names and find the running executable and
 * the libraries mapped into it. On Windows the ELF code is left out: the check ends after the
 * file's kind is known, and the symbol list stays empty.
 */
#include "library_file.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <elf.h>
#include <link.h>
#include <unistd.h>
#endif

#include "sim/input/input_file.h"

namespace sim {

namespace {

#ifndef _WIN32
// Reads `size` bytes at `offset`; false when the file ends first.
bool readAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, off_t(offset));
        // A signal can interrupt the read before any byte arrives; that is no failure, so the same
        // range is asked for again.
        if (got < 0 && errno == EINTR) continue;
        // Zero means the end of the file. The caller cannot tell it from a read error, and gets
        // false for both.
        if (got <= 0) return false;
        // pread may deliver fewer bytes than asked, so pointer, remainder and offset move on
        // together until nothing is left.
        bytes += got;
        size -= std::size_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

std::string beyond(const char* what, std::uint64_t end, std::uint64_t size) {
    return std::string("truncated: ") + what + " ends at byte " + std::to_string(end) + ", the file has " +
           std::to_string(size);
}

// The checks for one ELF class: the header, the program headers and every loaded segment's
// bytes, and the section header table.
template <class Ehdr, class Phdr>
std::string checkElf(int fd, std::uint64_t size) {
    Ehdr header{};
    if (!readAt(fd, 0, &header, sizeof header)) return beyond("the ELF header", sizeof header, size);
    // Two comparisons instead of offset + length <= size, because that sum could wrap around. With
    // size 100, offset 90 and length 20, the second test is 20 <= 10 and fails; an offset above
    // the size fails the first, before the subtraction could wrap.
    const auto within = [size](std::uint64_t offset, std::uint64_t length) {
        return offset <= size && length <= size - offset;
    };
    if (header.e_phnum > 0) {
        // The table is read below as an array of Phdr, so with any other entry size every entry
        // after the first would be read from the wrong place.
        if (header.e_phentsize != sizeof(Phdr)) return "malformed: program headers of an unexpected size";
        // Nine 64-bit program headers of 56 bytes take 504 bytes; starting at offset 64 they end
        // at byte 568, which the file must reach.
        const std::uint64_t tableSize = std::uint64_t(header.e_phnum) * sizeof(Phdr);
        if (!within(header.e_phoff, tableSize)) return beyond("the program header table", header.e_phoff + tableSize, size);
        std::vector<Phdr> segments(header.e_phnum);
        if (!readAt(fd, header.e_phoff, segments.data(), tableSize)) return "cannot read its program headers";
        for (const Phdr& p : segments) {
            // A segment without file bytes, such as one that is only zero-filled memory, takes
            // nothing from the file, so its offset does not matter.
            if (p.p_filesz > 0 && !within(p.p_offset, p.p_filesz)) {
                return beyond("a segment", std::uint64_t(p.p_offset) + p.p_filesz, size);
            }
        }
    }
    // Linkers usually put this table near the end of the file, so it can reveal a cut that leaves
    // every segment whole. Only its extent is tested, hence the entry size from the header.
    if (header.e_shnum > 0) {
        const std::uint64_t tableSize = std::uint64_t(header.e_shnum) * header.e_shentsize;
        if (!within(header.e_shoff, tableSize)) return beyond("the section header table", header.e_shoff + tableSize, size);
    }
    return {};
}

// A section's bytes, when it lies within the file.
template <class Shdr>
bool readSection(int fd, std::uint64_t size, const Shdr& section, std::vector<char>& out) {
    // Tested before the resize, so a nonsensical section size cannot ask for more memory than the
    // file is long.
    if (section.sh_offset > size || section.sh_size > size - section.sh_offset) return false;
    out.resize(section.sh_size);
    return readAt(fd, section.sh_offset, out.data(), out.size());
}

// The defined symbols of the dynamic table and of the full table, by name.
template <class Ehdr, class Shdr, class Sym>
void readSymbols(int fd, std::uint64_t size, std::map<std::string, bool>& exported) {
    Ehdr header{};
    // The section headers are read as an array of Shdr, so their entry size has to match. A file
    // without section headers adds no names.
    if (!readAt(fd, 0, &header, sizeof header) || header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0) return;
    std::vector<Shdr> sections(header.e_shnum);
    if (!readAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Shdr))) return;
    for (const Shdr& table : sections) {
        if (table.sh_type != SHT_DYNSYM && table.sh_type != SHT_SYMTAB) continue;
        // For a symbol table, sh_link is the index of the string table that holds its names.
        if (table.sh_link >= sections.size()) continue;
        std::vector<char> symbols, names;
        if (!readSection(fd, size, table, symbols) || !readSection(fd, size, sections[table.sh_link], names)) continue;
        const std::size_t count = symbols.size() / sizeof(Sym);
        // Entry 0 of an ELF symbol table is reserved and names nothing.
        for (std::size_t i = 1; i < count; ++i) {
            Sym symbol;
            // The bytes sit in a char buffer with no promise of alignment for Sym, so each entry
            // is copied out rather than read through a cast pointer.
            std::memcpy(&symbol, symbols.data() + i * sizeof(Sym), sizeof symbol);
            // The low four bits hold the type, the high four the binding: 0x12 is a global (1)
            // function (2).
            const unsigned type = symbol.st_info & 0xf;
            // An undefined symbol is one the library imports; file and section entries do not
            // stand for code or data a host could look up.
            if (symbol.st_shndx == SHN_UNDEF || type == STT_FILE || type == STT_SECTION) continue;
            if (symbol.st_name >= names.size()) continue;
            const char* name = names.data() + symbol.st_name;
            // Bounded by the end of the string table, in case the last name has no terminator.
            const std::size_t length = strnlen(name, names.size() - symbol.st_name);
            if (length == 0) continue;
            bool& isExported = exported[std::string(name, length)];
            // A name may stand in both tables. Once the dynamic one lists it, it stays exported,
            // whichever table comes first.
            isExported = isExported || table.sh_type == SHT_DYNSYM;
        }
    }
}
#endif

}  // namespace

// The names pass through a map, so the result is sorted and holds each name once. A file that
// cannot be opened or read gives an empty list, not an error.
std::vector<LibrarySymbol> librarySymbols([[maybe_unused]] const std::string& path) {
    std::vector<LibrarySymbol> out;
#ifndef _WIN32
    struct stat info {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    std::map<std::string, bool> exported;
    unsigned char ident[EI_NIDENT] = {};
    // The header structures are read as they lie in the file, so a file of the other byte order
    // would give swapped numbers and is passed over.
    if (::fstat(fd, &info) == 0 && readAt(fd, 0, ident, sizeof ident) && std::memcmp(ident, ELFMAG, SELFMAG) == 0 &&
        ident[EI_DATA] == (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB)) {
        const std::uint64_t size = std::uint64_t(info.st_size);
        if (ident[EI_CLASS] == ELFCLASS64) readSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(fd, size, exported);
        if (ident[EI_CLASS] == ELFCLASS32) readSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(fd, size, exported);
    }
    ::close(fd);
    for (auto& [name, isExported] : exported) out.push_back({name, isExported});
#endif
    return out;
}

std::string demangledName(const std::string& name) {
    // Without this test the demangler would take a short C name for an encoded type: "i" would
    // come back as "int".
    if (name.rfind("_Z", 0) != 0) return name;
    int status = 0;
    // The demangler allocates its result with malloc, so it has to be given back with free.
    const std::unique_ptr<char, void (*)(void*)> text{abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                      std::free};
    return status == 0 && text ? std::string(text.get()) : name;
}

std::string checkLibraryFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by the file it leads to.
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    // This also keeps the open below from waiting on a FIFO that has no writer.
    if (!S_ISREG(info.st_mode)) return fileKind(info.st_mode) + ", not a regular file";
#ifdef _WIN32
    return {};
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
    std::string problem;
    unsigned char ident[EI_NIDENT] = {};
    const std::uint64_t size = std::uint64_t(info.st_size);
    if (readAt(fd, 0, ident, sizeof ident) && std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
        // A library of the other byte order is the loader's to refuse.
        const bool native = ident[EI_DATA] == (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB);
        if (native && ident[EI_CLASS] == ELFCLASS64) problem = checkElf<Elf64_Ehdr, Elf64_Phdr>(fd, size);
        if (native && ident[EI_CLASS] == ELFCLASS32) problem = checkElf<Elf32_Ehdr, Elf32_Phdr>(fd, size);
    } else if (size < SELFMAG) {
        // SELFMAG is 4, so a file of 3 bytes is too short even for the magic number and gives
        // "truncated: 3 bytes".
        problem = size == 0 ? "an empty file" : "truncated: " + std::to_string(size) + " bytes";
    }
    ::close(fd);
    return problem;
#endif
}

std::filesystem::path programPath() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, length));
#else
    std::error_code ec;
    // With the error code argument a failure gives an empty path instead of an exception.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
}

std::vector<std::filesystem::path> programFiles() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path program = programPath();
    if (!program.empty()) files.push_back(program);
#ifdef _WIN32
    files.push_back(program.parent_path() / "VeltraneHost.dll");
#else
    // The callback is a plain C function pointer, so the lambda captures nothing and gets the
    // vector through `data`. The main program is listed with an empty name and the kernel's
    // virtual library without a slash; the test for '/' drops both, and the executable has been
    // added above.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && info->dlpi_name[0] == '/') {
                static_cast<std::vector<std::filesystem::path>*>(data)->emplace_back(info->dlpi_name);
            }
            // Any other value would end the walk at this library.
            return 0;
        },
        &files);
#endif
    return files;
}

}  // namespace sim
