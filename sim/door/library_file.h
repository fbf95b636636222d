// Checks a shared library's file before the system's loader maps it. The loader trusts the
// file's headers: a library cut short (a copy that stopped half way) is mapped past its end,
// and the first touch of a missing page kills the program with SIGBUS. Here every segment
// and table the headers describe must lie within the file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

// Empty when the file can be handed to the loader; otherwise why not, as one phrase
// ("truncated: ...", "cannot open: Permission denied", "a directory"). A file that is not
// an ELF image at all is left to the loader to refuse.
std::string checkLibraryFile(const std::string& path);

// A symbol a library defines, as its tables list it.
struct LibrarySymbol {
    std::string name;       // as the linker sees it: a C++ name mangled
    bool exported = false;  // in the dynamic table, where a host looks it up
};

// The symbols a library file defines: those it exports, and (unless the file was stripped)
// those it keeps to itself, hidden or local to their source file. Empty for a file that is
// not an ELF library of this machine's kind; on Windows, for every file.
std::vector<LibrarySymbol> librarySymbols(const std::string& path);

// A C++ name as written ("HostSdk::Plugin::PluginBase::onUnload()"); any other name as it is.
std::string demangledName(const std::string& name);

// This program's own executable; empty when the system cannot say.
std::filesystem::path programPath();

// The files this program runs from: its own executable and every library loaded into it.
std::vector<std::filesystem::path> programFiles();

}  // namespace sim
