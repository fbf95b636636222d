// A plugin library that cannot be loaded is refused with status 3 and one line that says
// what is wrong in the author's terms and how to mend it: a symbol nothing defines written
// as in C++ with where it should come from, an entry found only under a C++ name, under
// another case, or not exported.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/door/plugin_loader.h"
#include "sim/tests/support/case_name.h"
#include "sim/tests/support/run_sim.h"

namespace {

// One broken library and the pieces of text its refusal must contain. Pieces rather than the whole
// message let a case hold where part of the text is not fixed: PluginBaseNotLinked asks for the
// class name in its C++ and its mangled form, and so passes whichever member of the class is the
// one reported.
struct MistakeCase {
    // GoogleTest finds this friend by argument-dependent lookup and shows the name when a case
    // fails. Without it the struct would be dumped as raw bytes, pointers included.
    friend void PrintTo(const MistakeCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // Passed to --plugin and expected back unchanged at the start of the message.
    const char* library;
    std::vector<const char*> says;  // each in the one line on standard error
};

// Adds nothing to its base, but TEST_P and INSTANTIATE_TEST_SUITE_P below are tied together by
// this class name, so all three must change together.
class PluginWithAMistake : public testing::TestWithParam<MistakeCase> {};

TEST_P(PluginWithAMistake, IsRefusedWithStatus3AndTheMend) {
    const MistakeCase& c = GetParam();
    const auto result = simtest::runSim({"--plugin", c.library, simtest::bundledScenario("charged-shot.json").string()});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    // Exactly one newline: a message without its line end gives 0 and a second line gives 2, and
    // both fail.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // rfind with position 0 can match only at the very start, so this is a starts-with check: 0 on
    // a match, npos when anything comes before the prefix.
    EXPECT_EQ(result.err.rfind("veltrane-sim: plugin library " + std::string(c.library) + ": ", 0), 0u) << result.err;
    // Each piece is searched for from the beginning, so their order in the list does not matter.
    // The piece is printed on failure, since the loop alone would not tell which one was absent.
    for (const char* text : c.says) EXPECT_NE(result.err.find(text), std::string::npos) << text << "\n" << result.err;
    EXPECT_EQ(result.out, "") << "nothing is played";
}

// The library paths are macros that must be defined when this test is compiled. The mangled names
// are spelt out in full, so they depend on the signature: in _Z9getPluginv, 9 is the length of
// getPlugin and v stands for an empty parameter list.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, PluginWithAMistake,
    testing::Values(
        MistakeCase{"PluginBaseNotLinked", VELTRANE_MISTAKE_NO_PLUGIN_BASE_PATH,
                    {"cannot load: undefined symbol ", "HostSdk::Plugin::PluginBase", "7HostSdk6Plugin10PluginBase",
                     "PluginBase's members come with the SDK's library: link the plugin with Veltrane::PluginSdk"}},
        MistakeCase{"LibraryNotLinked", VELTRANE_MISTAKE_MISSING_LIBRARY_PATH,
                    {"cannot load: undefined symbol easing::smooth(double) (_ZN6easing6smoothEd)",
                     "neither the plugin nor the SDK defines it: link the plugin with the library that does"}},
        MistakeCase{"EntriesWithoutExternC", VELTRANE_MISTAKE_CXX_NAMES_PATH,
                    {"missing export 'exports'", "(_Z9getPluginv)", "inside extern \"C\""}},
        MistakeCase{"FunctionsOutsideExternC", VELTRANE_MISTAKE_CXX_ENTRY_PATH,
                    {"missing export 'getPlugin': the library has it only under its C++ name getPlugin() "
                     "(_Z9getPluginv): declare it inside extern \"C\" so that it is found as 'getPlugin'"}},
        MistakeCase{"RecordNamedInAnotherCase", VELTRANE_MISTAKE_WRONG_CASE_PATH,
                    {"missing export 'exports': the library has 'Exports', but the host looks the entry up by its "
                     "exact name 'exports': name it 'exports'"}},
        MistakeCase{"EntriesNotExported", VELTRANE_MISTAKE_HIDDEN_PATH,
                    {"missing export 'exports': 'exports' is in the library but not exported: its visibility is "
                     "hidden",
                     "mark it VELTRANE_EXPORT and compile the plugin with VELTRANE_BUILDING_PLUGIN defined"}},
        MistakeCase{"NotAPlugin", VELTRANE_HOST_LIBRARY_PATH,
                    {"missing export 'exports': the library has no symbol of that name: a plugin defines exports, "
                     "getPlugin and deleteMe inside extern \"C\", each marked VELTRANE_EXPORT"}}),
    simtest::CaseName{});

// The loader's own words, as the simulator rewrites them.
struct LoaderErrorCase {
    friend void PrintTo(const LoaderErrorCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // The dynamic loader's text, which begins with the library it is about and a colon.
    const char* error;
    // The complete expected text, compared whole, so a change of wording in the explanation has to
    // be made here too.
    const char* explained;
};

class LoaderError : public testing::TestWithParam<LoaderErrorCase> {};

// Calls the explaining function directly with fixed text, so these cases need no broken library
// built for them.
TEST_P(LoaderError, IsToldInTheAuthorsTerms) {
    // The second argument is the plugin's own path. An undefined symbol reported against that path
    // is explained without it, while one reported against another library, as /p/libdep.so, has
    // "which /p/libdep.so uses" added.
    EXPECT_EQ(sim::explainLoadError(GetParam().error, "/p/libMine.so"), GetParam().explained);
}

// The symbols are chosen for where reading them could go wrong. _Z4eased is ease(double), not
// "eased": 4 takes the letters e, a, s, e and the d left over is the parameter type. ui::Wrapper
// ends like the SDK's GameWrapper but must get the advice for a symbol that neither side defines.
// A C name stays as it is and loses its ", version PNG16_0". The last case holds the fallback: an
// error of no known kind comes back unchanged, path included.
INSTANTIATE_TEST_SUITE_P(
    Texts, LoaderError,
    testing::Values(
        LoaderErrorCase{"PluginBaseVirtualTable", "/p/libMine.so: undefined symbol: _ZTVN7HostSdk6Plugin10PluginBaseE",
                        "undefined symbol vtable for HostSdk::Plugin::PluginBase (_ZTVN7HostSdk6Plugin10PluginBaseE): "
                        "PluginBase's members come with the SDK's library: link the plugin with Veltrane::PluginSdk"},
        LoaderErrorCase{"SdkWrapperMember", "/p/libMine.so: undefined symbol: _ZN11GameWrapper12notInThisSdkEv",
                        "undefined symbol GameWrapper::notInThisSdk() (_ZN11GameWrapper12notInThisSdkEv): it is the "
                        "SDK's, but this simulator's SDK library does not define it: build the plugin against the SDK "
                        "this simulator comes with (Veltrane::PluginSdk)"},
        LoaderErrorCase{"SdkNamespace", "/p/libMine.so: undefined symbol: _ZN7HostSdk6Plugin5laterEv",
                        "undefined symbol HostSdk::Plugin::later() (_ZN7HostSdk6Plugin5laterEv): it is the SDK's, but "
                        "this simulator's SDK library does not define it: build the plugin against the SDK this "
                        "simulator comes with (Veltrane::PluginSdk)"},
        LoaderErrorCase{"ClassNamedLikeAWrapperOutsideTheSdk", "/p/libMine.so: undefined symbol: _ZN2ui7WrapperC1Ev",
                        "undefined symbol ui::Wrapper::Wrapper() (_ZN2ui7WrapperC1Ev): neither the plugin nor the SDK "
                        "defines it: link the plugin with the library that does"},
        LoaderErrorCase{"CNameWithAVersion", "/p/libMine.so: undefined symbol: png_create_read_struct, version PNG16_0",
                        "undefined symbol png_create_read_struct: neither the plugin nor the SDK defines it: link the "
                        "plugin with the library that does"},
        LoaderErrorCase{"UsedByALibraryThePluginNeeds", "/p/libdep.so: undefined symbol: _Z4eased",
                        "undefined symbol ease(double) (_Z4eased), which /p/libdep.so uses: neither the plugin nor the "
                        "SDK defines it: link the plugin with the library that does"},
        LoaderErrorCase{"LibraryNotFound", "libdep.so: cannot open shared object file: No such file or directory",
                        "libdep.so: cannot open shared object file: No such file or directory: a library the plugin "
                        "needs is not found; put it on the library search path (LD_LIBRARY_PATH), or beside the "
                        "plugin with the plugin's RUNPATH set to $ORIGIN"},
        LoaderErrorCase{"AnythingElse", "/p/libMine.so: invalid ELF header", "/p/libMine.so: invalid ELF header"}),
    simtest::CaseName{});

}  // namespace
