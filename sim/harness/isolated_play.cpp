#include "isolated_play.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "play_process.h"
#include "sim/door/plugin_call.h"
#include "sim/match/scene.h"
#include "sim/output/stop_signals.h"
#include "sim/output/terminal.h"

namespace sim {

namespace {

// How long the watcher waits for the play before it looks at the play's state again.
constexpr int kWatchIntervalMs = 50;
// Once the play's channel is closed, its end is near: looked for more often. A play whose
// channel closed before its report came and that does not end within a moment has lost its
// channel (the plugin closed or replaced the descriptor): nothing it does can be heard.
constexpr int kEndedWatchMs = 5;
constexpr std::int64_t kChannelLostNanos = 200'000'000;
// The play's own work between two calls into the plugin is a frame's physics and sending
// what the frame recorded: nothing that takes seconds. It may take the call limit, and never
// less than this.
constexpr std::int64_t kLeastStallNanos = 10'000'000'000;

// Seconds with at most three decimals, the same in every locale.
std::string seconds(std::int64_t nanos) {
    char text[32];
    const long long thousandths = (nanos + 500'000) / 1'000'000;
    std::snprintf(text, sizeof text, "%lld.%03lld", thousandths / 1000, thousandths % 1000);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string place(const CallRecord& record, const PlaySettings& settings) {
    if (record.scenario < 0 || std::size_t(record.scenario) >= settings.scenarios.size()) {
        return "while being loaded to learn the functions it hooks";
    }
    return "while playing " + settings.scenarios[std::size_t(record.scenario)] + " at " + seconds(record.matchNanos) +
           " s (frame " + std::to_string(record.frame) + ")";
}

PlayOutcome reported(PlayReport report) { return {PlayOutcome::End::Reported, std::move(report), {}, 0}; }
PlayOutcome stoppedBy(int signal) { return {PlayOutcome::End::Stopped, {}, {}, signal}; }

// The failure of the plugin, where the record says it was: in a call, or after one.
PlayOutcome pluginFailed(const CallRecord& record, const PlaySettings& settings, const std::string& what,
                         bool afterCall = false) {
    const std::string where = afterCall ? describeLastEntry(record) : describeEntry(record);
    return {PlayOutcome::End::PluginFailed, {}, "the plugin failed " + place(record, settings) + ", " + where + ": " + what,
            0};
}

// Hands the play's messages to the sinks, in the order they were sent.
class Receiver {
public:
    Receiver(FrameSink& sinks, Progress* progress, bool untilHooks)
        : sinks_(sinks), progress_(progress), untilHooks_(untilHooks) {}

    // Takes every whole message off the front of `stream`; false when the stream cannot be
    // the play's.
    bool take(std::string& stream) {
        std::size_t at = 0;
        bool good = true;
        for (;;) {
            const long long length = nextMessageLength(std::string_view(stream).substr(at));
            if (length == 0) break;
            if (length < 0 || reported_ || hooked_ ||
                !decodeMessage(std::string_view(stream).substr(at, std::size_t(length)), message_, canvas_, scene_)) {
                good = false;
                break;
            }
            at += std::size_t(length);
            dispatch();
            if (unexpected_) {
                good = false;
                break;
            }
        }
        stream.erase(0, at);
        return good;
    }

    bool reported() const { return reported_; }
    bool hooked() const { return hooked_; }
    const PlayReport& report() const { return message_.report; }

    // Where the play was when it sent the last message read whole: the scenario (-1 before
    // any began), the match time and the frame being made.
    struct Place {
        int scenario = -1;
        double t = 0.0;
        int frame = 0;
    };
    const Place& lastRead() const { return lastRead_; }

private:
    void notePlace() {
        switch (message_.kind) {
            case PlayMessageKind::RunBegin: lastRead_ = {lastRead_.scenario + 1, 0.0, 0}; break;
            case PlayMessageKind::Log:
            case PlayMessageKind::Hook:
            case PlayMessageKind::Frame:
                lastRead_.t = message_.t;
                lastRead_.frame = message_.frame;
                break;
            default: break;
        }
    }

    // Once an output has failed, what the play sends is still read to its report, but no
    // longer handed to the sinks.
    void dispatch() {
        notePlace();
        if (sinks_.failed() && message_.kind != PlayMessageKind::Report && message_.kind != PlayMessageKind::Hooks) {
            noteOrder();
            return;
        }
        switch (message_.kind) {
            case PlayMessageKind::RunBegin: sinks_.beginRun(message_.info); break;
            case PlayMessageKind::Log: sinks_.log(message_.t, message_.text); break;
            case PlayMessageKind::Hook: sinks_.hook(message_.t, message_.text, message_.value); break;
            case PlayMessageKind::Frame:
                sinks_.scene(scene_);
                sinks_.frame(message_.frame, message_.t, canvas_);
                break;
            case PlayMessageKind::RunEnd: sinks_.endRun(); break;
            case PlayMessageKind::ProgressBegin:
                if (progress_) progress_->begin(message_.text, message_.t);
                break;
            case PlayMessageKind::ProgressAt:
                if (progress_) progress_->update(message_.t);
                break;
            case PlayMessageKind::ProgressEnd:
                if (progress_) progress_->end();
                break;
            case PlayMessageKind::Report: reported_ = true; break;
            case PlayMessageKind::Hooks: hooked_ = true; break;
        }
        noteOrder();
    }

    // Messages of the play itself come only once it has been let go on.
    void noteOrder() {
        if (untilHooks_ && message_.kind != PlayMessageKind::Log && message_.kind != PlayMessageKind::Hooks &&
            message_.kind != PlayMessageKind::Report) {
            unexpected_ = true;
        }
    }

    FrameSink& sinks_;
    Progress* progress_;
    bool untilHooks_;
    bool hooked_ = false;
    bool unexpected_ = false;
    PlayMessage message_;
    host::Canvas canvas_;
    Scene scene_;
    bool reported_ = false;
    Place lastRead_;
};

// Bytes in the channel that are no message of the play were written there after the last
// message read whole, and before the play stopped: the place between, as closely as the two
// tell. The entry the plugin was in cannot be known.
std::string unreadablePlace(const Receiver::Place& after, const CallRecord& ended, const PlaySettings& settings) {
    const auto known = [&](int scenario) { return scenario >= 0 && std::size_t(scenario) < settings.scenarios.size(); };
    if (!known(after.scenario)) return place(ended, settings);
    const std::string scenario = settings.scenarios[std::size_t(after.scenario)];
    const auto at = [](double t, int frame) {
        return seconds(std::llround(t * 1e9)) + " s (frame " + std::to_string(frame) + ")";
    };
    const std::string from = at(after.t, after.frame);
    if (ended.scenario != after.scenario) return "while playing " + scenario + " at " + from + " or later";
    if (ended.frame == after.frame) return "while playing " + scenario + " at " + from;
    return "while playing " + scenario + " between " + from + " and " +
           at(double(ended.matchNanos) / 1e9, ended.frame);
}

// Looks after the play while it runs: one call that goes on for too long, or the play's own
// work that stops moving.
class Watchdog {
public:
    Watchdog(const CallRecord& record, std::chrono::milliseconds callLimit)
        : record_(record),
          limit_(std::chrono::duration_cast<std::chrono::nanoseconds>(callLimit).count()),
          stallLimit_(std::max(limit_, kLeastStallNanos)),
          lastMove_(steadyNanos()) {}

    // Something came from the play: it is moving.
    void moved() { lastMove_ = steadyNanos(); }

    enum class Verdict { Fine, CallTooLong, Stalled };
    Verdict look() {
        const std::int64_t now = steadyNanos();
        const std::uint64_t calls = record_.calls.load(std::memory_order_acquire);
        const std::int64_t sendingSince = record_.sendingSinceNanos.load(std::memory_order_acquire);
        const std::int64_t waitingForUs = sendingSince != 0 ? now - sendingSince : 0;
        if (calls != lastCalls_ || sendingSince != 0) {
            lastCalls_ = calls;
            lastMove_ = now;
        }
        if (calls % 2 == 1) {
            const std::int64_t started = record_.callStartedNanos.load(std::memory_order_relaxed);
            const std::int64_t waited = record_.sendWaitNanos.load(std::memory_order_relaxed) + waitingForUs;
            if (now - started - waited > limit_ && record_.calls.load(std::memory_order_acquire) == calls) {
                return Verdict::CallTooLong;
            }
            return Verdict::Fine;
        }
        return now - lastMove_ > stallLimit_ ? Verdict::Stalled : Verdict::Fine;
    }

    std::string callTooLong() const {
        return "stopped responding (the call had not returned after " + seconds(limit_) +
               " s; VELTRANE_PLUGIN_TIMEOUT sets the limit)";
    }
    std::string stalled() const {
        return "the play stalled (nothing moved for " + seconds(stallLimit_) +
               " s outside any call into the plugin; a thread of the plugin may hold what the play needs)";
    }

private:
    const CallRecord& record_;
    std::int64_t limit_;
    std::int64_t stallLimit_;
    std::int64_t lastMove_;
    std::uint64_t lastCalls_ = 0;
};

// Why a play that ended without its report ended, as its record and its end say.
PlayOutcome endedUnreported(const CallRecord& record, const PlayState& end, const PlaySettings& settings,
                            bool channelLost = false) {
    const auto ending = channelLost ? PlayEnding::ChannelLost : PlayEnding(record.ending.load(std::memory_order_acquire));
    switch (ending) {
        case PlayEnding::Threw: return pluginFailed(record, settings, printable(std::string_view(record.thrown)));
        case PlayEnding::OutOfMemory: return pluginFailed(record, settings, "the play ran out of memory", true);
        case PlayEnding::Flooded:
            // A line is sent while the plugin logs it, a frame once its drawable has returned.
            return pluginFailed(record, settings, printable(std::string_view(record.thrown)),
                                record.entry == PluginEntry::None);
        case PlayEnding::ChannelLost:
        case PlayEnding::Reported:  // but the report never came
            return pluginFailed(record, settings,
                                "the play's channel to the simulator was closed or replaced (a descriptor the "
                                "plugin closed or reused?)");
        case PlayEnding::Playing: break;
    }
    return pluginFailed(record, settings, describeEnd(end));
}

}  // namespace

IsolatedPlay::IsolatedPlay(const PlayRequest& request, PlaySettings settings) : settings_(std::move(settings)) {
    if (stopSignal()) return;
    process_ = PlayProcess::start(settings_.program, encodeRequest(request), startProblem_);
}

IsolatedPlay::~IsolatedPlay() = default;

PlayOutcome IsolatedPlay::learnHooks(FrameSink& lines) { return watch(lines, nullptr, true); }

PlayOutcome IsolatedPlay::play(FrameSink& sinks, Progress* progress) {
    if (process_) process_->letPlay();
    return watch(sinks, progress, false);
}

PlayOutcome IsolatedPlay::watch(FrameSink& sinks, Progress* progress, bool untilHooks) {
    if (const int s = stopSignal()) return stoppedBy(s);
    if (!process_) return reported({1, {startProblem_}});
    const CallRecord& record = process_->record();
    Receiver receiver(sinks, progress, untilHooks);
    Watchdog watchdog(record, settings_.callLimit);
    // The play is ended before it is reported on, and a progress line half shown is wiped.
    auto endWith = [&](PlayOutcome outcome) {
        process_->end();
        if (progress) progress->clear();
        return outcome;
    };
    // The play is ended first: its record then says where it stopped.
    auto unreadable = [&] {
        process_->end();
        return PlayOutcome{PlayOutcome::End::PluginFailed,
                           {},
                           "the plugin failed " + unreadablePlace(receiver.lastRead(), record, settings_) +
                               ": the play sent what the simulator cannot read (the plugin wrote into the play's "
                               "channel?)",
                           0};
    };

    // What the play sent and is not read yet, read without waiting (a process it started may
    // hold the pipe open, so nothing more is waited for): false when it cannot be read.
    auto takeTheRest = [&] {
        while (open_ && process_->read(stream_, 0) == PlayProcess::Read::Data) {
        }
        return receiver.take(stream_);
    };

    std::int64_t closedAt = steadyNanos();
    PlayState state;
    for (;;) {
        if (const int s = stopSignal()) return endWith(stoppedBy(s));
        const PlayProcess::Read read = process_->read(stream_, open_ ? kWatchIntervalMs : kEndedWatchMs);
        if (read == PlayProcess::Read::Data || !stream_.empty()) {
            if (read == PlayProcess::Read::Data) watchdog.moved();
            if (!receiver.take(stream_)) return endWith(unreadable());
            if (sinks.failed()) return endWith({PlayOutcome::End::SinksFailed, {}, {}, 0});
            if (untilHooks && receiver.hooked()) return reported(receiver.report());
        }
        if (read == PlayProcess::Read::Closed && open_) {
            open_ = false;
            closedAt = steadyNanos();
        }
        state = process_->state();
        if (state.what == PlayState::What::Ended) break;
        if (!open_ && !receiver.reported() && steadyNanos() - closedAt > kChannelLostNanos) {
            return endWith(endedUnreported(record, state, settings_, true));
        }
        if (state.what == PlayState::What::Stopped) {
            // What it sent before it stopped is the plugin's too: a console line it logged
            // just before is shown, not lost in the pipe.
            if (!takeTheRest()) return endWith(unreadable());
            if (sinks.failed()) return endWith({PlayOutcome::End::SinksFailed, {}, {}, 0});
            return endWith(pluginFailed(record, settings_, describeEnd(state)));
        }
        switch (watchdog.look()) {
            case Watchdog::Verdict::Fine: break;
            case Watchdog::Verdict::CallTooLong:
                return endWith(pluginFailed(record, settings_, watchdog.callTooLong()));
            case Watchdog::Verdict::Stalled:
                if (record.lastEntry == PluginEntry::None) {
                    return endWith(reported({1, {"the play stalled before the plugin was loaded"}}));
                }
                return endWith(pluginFailed(record, settings_, watchdog.stalled(), true));
        }
    }
    // The play has ended: what it sent before it did, then everything it started is ended
    // too. Everything is read to the report, whatever an output did: an output that failed is
    // the run's failure, never the plugin's.
    const bool readable = takeTheRest();
    if (sinks.failed()) return endWith({PlayOutcome::End::SinksFailed, {}, {}, 0});
    if (readable && receiver.reported() && !state.signalled && state.exitStatus == 0) {
        process_->end();
        return reported(receiver.report());
    }
    if (const int s = stopSignal(); s && state.signalled) return endWith(stoppedBy(s));
    return endWith(endedUnreported(record, state, settings_));
}

}  // namespace sim
