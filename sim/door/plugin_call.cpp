/*
 * Keeps the record of where the play is inside the plugin. PluginCall, the note functions and
 * pluginThrew write through `current`, which points at this process's own record until
 * useCallRecord names another. Constructing the outermost PluginCall makes the call counter odd
 * and destroying it makes it even again, while nested ones only change the entry. On an exception,
 * pluginThrew stores the text, then the ending, then runs the handler; the describe functions turn
 * a record into words for a report.
 */
#include "plugin_call.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "host/clock.h"
#include "sim/output/terminal.h"

namespace sim {

namespace {

CallRecord localRecord;
CallRecord* current = &localRecord;
ThrowHandler throwHandler = nullptr;

// Cuts the text to fit and always terminates it: of a 200-character hook name, hook[160] keeps 159
// characters and the final zero.
template <std::size_t N>
void copyInto(char (&to)[N], std::string_view from) {
    const std::size_t n = std::min(from.size(), N - 1);
    from.copy(to, n);
    to[n] = '\0';
}

// The type of the exception being handled, as the source names it. Emscripten's C++ runtime
// does not say which type is being handled.
std::string thrownType() {
#if defined(__GNUC__) && !defined(__EMSCRIPTEN__)
    const std::type_info* type = abi::__cxa_current_exception_type();
    // The runtime gives null for an exception that did not come from C++.
    if (!type) return "an exception";
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && name ? name.get() : type->name();
#else
    return "an exception";
#endif
}

}  // namespace

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CallRecord& callRecord() { return *current; }
// Only the address is kept, so the record must outlive the calls noted in it. Switch between
// calls: a PluginCall alive across the switch would end in the new record and leave the old
// counter odd.
void useCallRecord(CallRecord& record) { current = &record; }

void noteScenario(int index) {
    current->scenario = index;
    // Otherwise a failure before the first frame would be reported with the last scenario's frame
    // number.
    current->frame = 0;
}
void noteFrame(int frame) { current->frame = frame; }

void onPluginThrow(ThrowHandler handler) { throwHandler = handler; }

// Saves the entry it interrupts. If a hook runs during onLoad, the entry goes from OnLoad to Hook
// and back to OnLoad.
PluginCall::PluginCall(PluginEntry entry, std::string_view hook) : outer_(current->entry) {
    CallRecord& r = *current;
    r.entry = entry;
    r.matchNanos = host::clockNanos();
    if (entry == PluginEntry::Hook) copyInto(r.hook, hook);
    r.lastEntry = entry;
    // Only the outermost call starts the clock, so a nested one cannot give a stuck outer call
    // fresh time. The counter goes from 6 to 7 here and to 8 when that call ends. Time and wait
    // are stored first, and the release increment publishes them: a reader that acquires the 7
    // cannot pair it with the previous call's values.
    if (outer_ == PluginEntry::None) {
        r.sendWaitNanos.store(0, std::memory_order_relaxed);
        r.callStartedNanos.store(steadyNanos(), std::memory_order_relaxed);
        r.calls.fetch_add(1, std::memory_order_release);
    }
}

PluginCall::~PluginCall() {
    CallRecord& r = *current;
    r.entry = outer_;
    if (outer_ == PluginEntry::None) r.calls.fetch_add(1, std::memory_order_release);
}

// Rethrows the current exception to sort it by type, so it must run while one is being handled.
// callPlugin's PluginCall is still alive then, and the record's entry still names the call that
// threw. Without a handler the exception passes on before the text or the ending is written.
void pluginThrew() {
    try {
        throw;
    } catch (const std::bad_alloc& e) {
        // The plugin asked for more memory than there is: its failure, where it happened.
        if (!throwHandler) throw;
        copyInto(current->thrown, "ran out of memory (threw " + thrownType() + ": " + e.what() + ")");
    } catch (const std::exception& e) {
        if (!throwHandler) throw;
        copyInto(current->thrown, "threw " + thrownType() + ": " + e.what());
    } catch (...) {
        if (!throwHandler) throw;
        copyInto(current->thrown, "threw " + thrownType());
    }
    // Stored after the text with release order, so a reader that acquires this value finds
    // `thrown` complete.
    current->ending.store(std::uint8_t(PlayEnding::Threw), std::memory_order_release);
    throwHandler();
    std::abort();  // a handler returns only by mistake
}

std::string describeEntry(const CallRecord& record) {
    switch (record.entry) {
        case PluginEntry::None: return "between calls into the plugin";
        case PluginEntry::Loading: return "in the library's initialisation";
        case PluginEntry::Creating: return "in getPlugin";
        case PluginEntry::OnLoad: return "in onLoad";
        case PluginEntry::Hook: return "in its hook on " + printable(std::string_view(record.hook));
        case PluginEntry::Timeout: return "in a timeout";
        case PluginEntry::Drawable: return "in the drawable";
        case PluginEntry::OnUnload: return "in onUnload";
        case PluginEntry::Releasing: return "in deleteMe";
        case PluginEntry::Unloading: return "in the library's clean-up";
    }
    // Reached for a value outside the enumeration, which a record in shared memory could hold.
    // Without a default case, compilers can still warn about an entry missing above.
    return "in the plugin";
}

std::string describeLastEntry(const CallRecord& record) {
    if (record.lastEntry == PluginEntry::None) return "before any call into the plugin";
    // describeEntry reads `entry`, so a scratch record carries the last one there. The atomics
    // make CallRecord impossible to copy whole, hence only the hook name is taken over.
    CallRecord last;
    last.entry = record.lastEntry;
    std::copy(std::begin(record.hook), std::end(record.hook), std::begin(last.hook));
    std::string in = describeEntry(last);
    // Swaps the first word: "in onLoad" becomes "after onLoad".
    return "after " + in.substr(in.find(' ') + 1);
}

}  // namespace sim
