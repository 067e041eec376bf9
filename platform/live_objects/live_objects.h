// Counts of the process's live objects of the kinds that must not outlive their owner: calls,
// call sessions, SIP transactions, pending timers, players and subscriptions. One relaxed atomic
// step when one is made or ends, and nothing else; nobody reads them but the tests (after every
// case, so that a case that leaves one behind fails, naming its kind) and the memory monitor.
// Any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vennari::live {

enum class Kind : std::size_t { call, session, transaction, timer, player, subscription };
inline constexpr std::size_t kKinds = 6;

// What a leak report calls each kind: the class a reader looks for.
inline constexpr std::array<std::string_view, kKinds> kKindNames{
    "call (sip::Call)",
    "call session (sip::RTCSession)",
    "SIP transaction (sip::TransactionBase)",
    "pending timer (Clock::startTimer)",
    "player (platform::AudioPlayer)",
    "subscription (vennari::Subscription)"};

inline constinit std::array<std::atomic<int64_t>, kKinds> gLive{};

inline void add(Kind kind, int64_t n = 1) {
    gLive[std::size_t(kind)].fetch_add(n, std::memory_order_relaxed);
}
inline void remove(Kind kind, int64_t n = 1) {
    gLive[std::size_t(kind)].fetch_sub(n, std::memory_order_relaxed);
}
inline int64_t count(Kind kind) {
    return gLive[std::size_t(kind)].load(std::memory_order_relaxed);
}
inline std::array<int64_t, kKinds> counts() {
    std::array<int64_t, kKinds> all{};
    for (std::size_t i = 0; i < kKinds; ++i)
        all[i] = gLive[i].load(std::memory_order_relaxed);
    return all;
}

inline thread_local int gProcessWide = 0;

// While one lives on this thread, what is made belongs to the process, kept on purpose past
// whatever runs now (the log printer's drain timer, armed by whichever line comes first): it
// is not counted.
class ProcessWide {
public:
    ProcessWide() noexcept { ++gProcessWide; }
    ~ProcessWide() { --gProcessWide; }
    ProcessWide(const ProcessWide&) = delete;
    ProcessWide& operator=(const ProcessWide&) = delete;
};

// Whether what is made now on this thread is counted.
inline bool counting() {
    return gProcessWide == 0;
}

// A member that counts its owner: one more live object of `K` for as long as the owner lives
// (a copy of the owner counts as one more).
template <Kind K>
class Counted {
public:
    Counted() noexcept : _counted(counting()) {
        if (_counted)
            add(K);
    }
    Counted(const Counted&) noexcept : Counted() {}
    Counted& operator=(const Counted&) noexcept { return *this; }
    ~Counted() {
        if (_counted)
            remove(K);
    }

private:
    bool _counted;
};

}  // namespace vennari::live
