// libFuzzer entry: each input is one session of host actions against a freshly loaded
// plugin (see action_codec.h for the format). Any sanitizer report or failed host check
// aborts the run and keeps the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/host_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A clock far from zero, so that going backwards and jumping stay in range of both signs.
    constexpr std::int64_t kStart = std::int64_t{1000} * 1000000000;
    static fuzzhost::HostSession session;
    fuzzhost::Reader in(data, size);
    session.play(in, kStart);
    return 0;
}
