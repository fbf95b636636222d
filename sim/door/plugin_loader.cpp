/*
 * Opens a plugin library by path and turns the system loader's failures into advice. The
 * LoadedPlugin constructor checks the file, opens it, looks up the three entries and builds the
 * PluginExports from the record; explainLoadError words a failed open, and whyMissing a failed
 * lookup from the symbols the library does have. The platform block gives both systems the same
 * small set of functions, so the code after it is nearly all shared. The destructor releases the
 * plugin before it closes the library.
 */
#include "plugin_loader.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "library_file.h"
#include "plugin_call.h"
#include "sim/output/terminal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sim {

namespace {

using HostSdk::Plugin::PluginDescription;

#ifdef _WIN32
// The system's own words for an error, without the line end it adds.
std::string systemMessage(DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and writes its address
    // into this pointer, hence the cast and the LocalFree. Inserts are ignored because no
    // arguments are passed for placeholders in the message.
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message(text ? text : "", length);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

void* openLibrary(const std::filesystem::path& path, std::string& error) {
    HMODULE module = LoadLibraryW(path.wstring().c_str());
    if (!module) {
        // Read at once, since a later system call may overwrite it.
        const DWORD code = GetLastError();
        error = "LoadLibrary failed with error " + std::to_string(code);
        if (const std::string words = systemMessage(code); !words.empty()) error += " (" + words + ")";
        if (code == ERROR_MOD_NOT_FOUND) {
            error += ": a DLL the plugin imports is not found; VeltraneHost.dll and every other DLL it needs "
                     "must lie beside it or on PATH";
        } else if (code == ERROR_PROC_NOT_FOUND) {
            error += ": a function the plugin imports is missing from the DLL it imports it from; build the "
                     "plugin against the SDK this simulator comes with (Veltrane::PluginSdk)";
        }
    }
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}
// The names in the loaded DLL's export table: a DLL has no other symbols to look at.
std::vector<LibrarySymbol> symbolsOf(void* handle, const std::filesystem::path&) {
    std::vector<LibrarySymbol> out;
    // A module handle is the address the DLL is mapped at. The offsets in its headers count from
    // there, so adding them to `base` gives usable pointers.
    const auto* base = static_cast<const unsigned char*>(handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0 || entry.Size == 0) return out;
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
        out.push_back({reinterpret_cast<const char*>(base + names[i]), true});
    }
    return out;
}
void closeLibrary(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }
constexpr const char* kPluginFileName = "Veltrane.dll";
#else
void* openLibrary(const std::filesystem::path& path, std::string& error) {
    // RTLD_NOW resolves every function while opening, so a missing one fails here with a message
    // and not at its first call in the middle of a match. RTLD_LOCAL keeps the plugin's symbols
    // from being used by libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, and a later call may replace its text, so the text is copied
        // into `error`.
        const char* text = dlerror();
        error = text ? text : "dlopen failed";
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
// Reads the file rather than asking through the handle: dlsym finds exported names only, while
// whyMissing also needs the hidden ones.
std::vector<LibrarySymbol> symbolsOf(void*, const std::filesystem::path& path) {
    return librarySymbols(path.string());
}
void closeLibrary(void* handle) { dlclose(handle); }
constexpr const char* kPluginFileName = "libVeltrane.so";
#endif

// A name without a directory is a file in the current directory, as for every other path
// the program is given: the system's loader would look it up on the library search path
// instead, and load another file than the one checked.
std::filesystem::path loadablePath(const std::filesystem::path& library) {
    if (library.has_parent_path()) return library;
#ifdef _WIN32
    return std::filesystem::absolute(library);
#else
    // "libVeltrane.so" becomes "./libVeltrane.so"; dlopen takes a name with a slash as a path and
    // does not search for it.
    return std::filesystem::path(".") / library;
#endif
}

// The entries a host looks up by name, in the order it looks them up.
constexpr const char* kEntryNames[] = {"exports", "getPlugin", "deleteMe"};

// The plain name a C++ symbol declares: "getPlugin" for _Z9getPluginv (getPlugin()) or for
// Microsoft's ?getPlugin@@YA..., "exports" for plugin::exports; empty for a C name.
std::string plainName(const std::string& symbol) {
    // In "?getPlugin@@YA..." the first '@' is at position 10, so the 9 characters from position 1
    // are taken: "getPlugin".
    if (symbol.size() > 1 && symbol[0] == '?') return symbol.substr(1, symbol.find('@') - 1);
    const std::string demangled = demangledName(symbol);
    // demangledName returns what it cannot demangle unchanged, which marks a C name.
    if (demangled == symbol) return {};
    // Drops the parameters, then the scope: "plugin::getPlugin()" gives "plugin::getPlugin" and
    // then "getPlugin". A variable has no parenthesis and keeps its whole name in this first step.
    std::string name = demangled.substr(0, demangled.find('('));
    const std::size_t scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes come first because std::equal reads as many characters from `b` as `a` has. The
    // casts matter because tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A symbol found under a C++ name: "getPlugin() (_Z9getPluginv)".
std::string written(const LibrarySymbol& symbol) {
    const std::string demangled = demangledName(symbol.name);
    return demangled == symbol.name ? "'" + symbol.name + "'" : demangled + " (" + symbol.name + ")";
}

// The result points into `symbols`, so it is good only while that vector lives unchanged.
const LibrarySymbol* findSymbolNamed(const std::vector<LibrarySymbol>& symbols, const auto& matches) {
    const auto found = std::find_if(symbols.begin(), symbols.end(), matches);
    return found == symbols.end() ? nullptr : &*found;
}

constexpr const char* kExportMend =
    "mark it VELTRANE_EXPORT and compile the plugin with VELTRANE_BUILDING_PLUGIN defined (Veltrane::PluginSdk "
    "defines it; without it VELTRANE_EXPORT marks nothing)";

// Why the library has no export `name`, from the symbols it does have, and what to do.
std::string whyMissing(const std::vector<LibrarySymbol>& symbols, const std::string& name) {
    // The tests run from the most exact explanation to the most general, and the first that fits
    // is returned: the name itself but hidden, the name as a C++ symbol, a name that differs in
    // case, another entry under its C++ name, and last no trace at all.
    const auto isCxx = [](const LibrarySymbol& s) { return !plainName(s.name).empty(); };
    if (findSymbolNamed(symbols, [&](const auto& s) { return s.name == name && !s.exported; })) {
        return "'" + name + "' is in the library but not exported: its visibility is hidden, as " +
               "-fvisibility=hidden makes every symbol not marked for export; " + kExportMend;
    }
    if (const auto* cxx = findSymbolNamed(
            symbols, [&](const auto& s) { return plainName(s.name) == name; })) {
        std::string text = "the library has it only under its C++ name " + written(*cxx) +
                           ": declare it inside extern \"C\" so that it is found as '" + name + "'";
        // "_ZL": local to its source file, as a const outside extern "C" is, whatever it is marked.
        if (cxx->name.rfind("_ZL", 0) == 0) return text + " (outside it, a const record is local to its source file)";
        // A C++ symbol that is also hidden needs both mends; with extern "C" alone the next
        // attempt would fail on its visibility.
        if (!cxx->exported) text += std::string(", and ") + kExportMend;
        return text;
    }
    // Finds "GetPlugin" when "getPlugin" is asked for, as a C name or inside a C++ one. An exact
    // C++ match has been answered above.
    if (const auto* other = findSymbolNamed(symbols, [&](const auto& s) {
            return sameIgnoringCase(s.name, name) || (isCxx(s) && sameIgnoringCase(plainName(s.name), name));
        })) {
        return "the library has " + written(*other) + ", but the host looks the entry up by its exact name '" +
               name + "': name it '" + name + "'" + (isCxx(*other) ? ", inside extern \"C\"" : "");
    }
    // The missing name left no symbol, but a sibling under a C++ name suggests that the whole
    // group stands outside extern "C". An unused const `exports` there may leave nothing behind,
    // while getPlugin still shows as _Z9getPluginv.
    for (const char* entry : kEntryNames) {
        const auto* cxx = findSymbolNamed(
            symbols, [&](const auto& s) { return plainName(s.name) == entry; });
        if (cxx) {
            return "the library has no symbol of that name, and has " + std::string(entry) + " only under its C++ " +
                   "name " + written(*cxx) + ": declare exports, getPlugin and deleteMe inside extern \"C\" " +
                   "(outside it, a const record is also local to its source file)";
        }
    }
    return "the library has no symbol of that name: a plugin defines exports, getPlugin and deleteMe inside "
           "extern \"C\", each marked VELTRANE_EXPORT";
}

// Where a symbol that nothing defines should have come from, as a C++ name.
std::string whereFrom(std::string name) {
    // The demangler puts these words before the class or function concerned: "vtable for
    // HostSdk::Plugin::PluginBase" is cut to the class name, which the next test recognises.
    for (const char* prefix : {"vtable for ", "typeinfo for ", "typeinfo name for ", "VTT for ", "non-virtual thunk to ",
                               "guard variable for "}) {
        if (name.rfind(prefix, 0) == 0) name.erase(0, std::string_view(prefix).size());
    }
    if (name.rfind("HostSdk::Plugin::PluginBase::", 0) == 0 || name == "HostSdk::Plugin::PluginBase") {
        return "PluginBase's members come with the SDK's library: link the plugin with Veltrane::PluginSdk";
    }
    // The outermost scope ends at the first "::" or '(', whichever comes first.
    // "GameWrapper::dropCallbacks()" gives "GameWrapper"; for "draw(host::Canvas)" the parenthesis
    // wins and gives "draw", so a parameter's type is not taken for the scope.
    const std::string scope = name.substr(0, std::min(name.find("::"), name.find('(')));
    // The length test asks for at least one character before "Wrapper", so the bare word does not
    // count.
    const bool sdk = scope == "HostSdk" || scope == "host" ||
                     (scope.size() > 7 && scope.compare(scope.size() - 7, 7, "Wrapper") == 0);
    if (name.find("::") != std::string::npos && sdk) {
        return "it is the SDK's, but this simulator's SDK library does not define it: build the plugin against the "
               "SDK this simulator comes with (Veltrane::PluginSdk)";
    }
    return "neither the plugin nor the SDK defines it: link the plugin with the library that does";
}

}  // namespace

std::string explainLoadError(const std::string& error, const std::string& library) {
    constexpr std::string_view kUndefined = "undefined symbol: ";
    if (const std::size_t at = error.find(kUndefined); at != std::string::npos) {
        const std::size_t from = at + kUndefined.size();
        // The name ends at the first comma or space, since the loader may add ", version ..."
        // after it. Without either, the count is still large enough to take the rest.
        const std::string mangled = error.substr(from, error.find_first_of(", ", from) - from);
        const std::string demangled = demangledName(mangled);
        // The library that uses the symbol, when it is another than the plugin.
        std::string user = error.substr(0, at);
        // The loader writes the file before the phrase, as in "./libVeltrane.so: undefined symbol:
        // ..."; removing the ": " leaves the path to compare.
        if (user.size() >= 2 && user.compare(user.size() - 2, 2, ": ") == 0) user.resize(user.size() - 2);
        std::string text = "undefined symbol " + (demangled == mangled ? mangled : demangled + " (" + mangled + ")");
        // Compared in both forms because the library is opened through loadablePath: given
        // "libVeltrane.so", the message speaks of "./libVeltrane.so", which is still the plugin
        // itself.
        if (!user.empty() && user != library && std::filesystem::path(user) != loadablePath(library)) {
            text += ", which " + user + " uses";
        }
        return text + ": " + whereFrom(demangled);
    }
    // The plugin's own file was opened by checkLibraryFile before the load, so this message points
    // to a library it depends on.
    if (error.find("cannot open shared object file") != std::string::npos) {
        return error + ": a library the plugin needs is not found; put it on the library search path " +
               "(LD_LIBRARY_PATH), or beside the plugin with the plugin's RUNPATH set to $ORIGIN";
    }
    return error;
}

LoadedPlugin::LoadedPlugin(const std::filesystem::path& library) : path_(library) {
    if (library.empty()) throw PluginLoadError("plugin library: the path is empty");
    // Must come before the open, which already maps the file and runs its initialisation.
    if (const std::string problem = checkLibraryFile(library.string()); !problem.empty()) {
        throw PluginLoadError("plugin library " + terminalSafe(library.string()) + ": " + problem);
    }
    std::string error;
    // Opening runs the library's static initialisers, which is plugin code, so it is noted as a
    // call like any other.
    handle_ = callPlugin(PluginEntry::Loading, [&] { return openLibrary(loadablePath(library), error); });
    if (!handle_) {
        throw PluginLoadError("plugin library " + terminalSafe(library.string()) +
                              ": cannot load: " + terminalSafe(explainLoadError(error, library.string())));
    }

    try {
        // symbol throws when a name is missing, so the record can be dereferenced below without a
        // null test. The two lookups that follow are made for that exception alone, and their
        // addresses are dropped.
        const auto* description = static_cast<const PluginDescription*>(symbol("exports"));
        // The host calls through the record, but the entries are exported by name too.
        symbol("getPlugin");
        symbol("deleteMe");
        // PluginExports keeps a reference to the record inside the mapped library, so exports_
        // must be gone before the library is closed.
        exports_.emplace(*description, "plugin library " + terminalSafe(path_.string()));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle has to
        // be closed here.
        closeLibrary(handle_);
        throw;
    }
}

LoadedPlugin::~LoadedPlugin() {
    // Releasing calls onUnload and deleteMe, whose code lies in the library. Left to the ordinary
    // destruction of members, it would happen after closeLibrary had unmapped that code.
    exports_.reset();
    callPlugin(PluginEntry::Unloading, [&] { closeLibrary(handle_); });
}

void* LoadedPlugin::symbol(const char* name) const {
    void* address = findSymbol(handle_, name);
    if (!address) {
        // The symbols are gathered only now, so a library with all its entries does not pay for
        // reading its tables.
        throw PluginLoadError("plugin library " + terminalSafe(path_.string()) + ": missing export '" + name +
                              "': " + terminalSafe(whyMissing(symbolsOf(handle_, path_), name)));
    }
    return address;
}

// If the program's path is unknown, this is the bare file name, which loadablePath then takes from
// the current directory.
std::filesystem::path defaultPluginPath() { return programPath().parent_path() / kPluginFileName; }

}  // namespace sim
