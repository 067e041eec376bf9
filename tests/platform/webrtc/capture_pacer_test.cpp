// The capture's pacing: whatever the blocks a source delivers in, frames go on one per 20 ms,
// in order, and the delay it adds stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/webrtc/capture_pacer.h"

namespace vennari::webrtc {
namespace {

using namespace std::chrono_literals;
using Pacer = CapturePacer<int>;
using Time = Pacer::Time;

struct Out {
    int frame;
    Time at;
};

// Drives a pacer as the capture thread does: `arrivals` (a time and how many frames come then,
// in time order) and a wake-up at each nextDue(), until `end`.
struct Paced {
    std::vector<Out> out;
    size_t mostAtOnce = 0;  // frames handed on by one release
    size_t mostHeld = 0;
    uint64_t dropped = 0;
    size_t heldAtEnd = 0;
};

Paced drive(const std::vector<std::pair<Time, int>>& arrivals, Time end) {
    Pacer pacer;
    Paced run;
    int produced = 0;
    size_t next = 0;
    const auto release = [&](Time now) {
        size_t count = 0;
        pacer.release(now, [&](int frame) {
            run.out.push_back({frame, now});
            ++count;
        });
        run.mostAtOnce = std::max(run.mostAtOnce, count);
        run.mostHeld = std::max(run.mostHeld, pacer.held());
    };
    for (;;) {
        const auto due = pacer.nextDue();
        const bool arrival = next < arrivals.size();
        if (!arrival && !due)
            break;
        if (arrival && (!due || arrivals[next].first <= *due)) {
            const auto [at, count] = arrivals[next++];
            if (at > end)
                break;
            for (int i = 0; i < count; ++i)
                pacer.push(produced++);
            release(at);
        } else {
            if (*due > end)
                break;
            release(*due);
        }
    }
    run.dropped = pacer.dropped();
    run.heldAtEnd = pacer.held();
    return run;
}

// A source that delivers `block` frames every `period`, starting at `start`, until `until`.
std::vector<std::pair<Time, int>> blocks(Time start, Time period, int block, Time until,
                                         Time jitter = 0us) {
    std::vector<std::pair<Time, int>> out;
    int i = 0;
    for (Time at = start; at < until; at += period, ++i)
        out.push_back({at + (i % 2 ? jitter : -jitter), block});
    return out;
}

TEST(CapturePacer, FramesLeaveInOrderOnePerFrameTimeWhateverTheBlocks) {
    struct Case {
        const char* source;
        Time period;
        int block;
        Time jitter;
    };
    const Case cases[] = {
        {"frame by frame", 20ms, 1, 4ms},
        {"two frames at a time", 40ms, 2, 0us},
        {"a sound server's two-second blocks", 2s, 100, 0us},
        {"half-second blocks, late and early", 500ms, 25, 30ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const Paced run = drive(blocks(1s, c.period, c.block, 31s, c.jitter), 40s);
        const int produced = static_cast<int>(30s / c.period) * c.block;
        ASSERT_EQ(run.out.size(), static_cast<size_t>(produced));
        EXPECT_EQ(run.dropped, 0u);
        for (size_t i = 0; i < run.out.size(); ++i)
            ASSERT_EQ(run.out[i].frame, static_cast<int>(i));
        // Over any second past the first block, the frames of one second go on (give or take
        // the one that straddles each edge).
        for (Time from = 1s + c.period; from + 1s <= 30s; from += 1s) {
            const auto inWindow = std::count_if(run.out.begin(), run.out.end(), [&](const Out& o) {
                return o.at >= from && o.at < from + 1s;
            });
            ASSERT_NEAR(static_cast<double>(inWindow), 50, 2) << "from " << from.count() << " us";
        }
        // No burst: a frame at once, and a few more only when a source comes late.
        EXPECT_LE(run.mostAtOnce, c.jitter > 20ms ? 3u : 2u);
    }
}

TEST(CapturePacer, FrameBySourceCostsNoWakeUp) {
    Pacer pacer;
    int handed = 0;
    for (int i = 0; i < 200; ++i) {
        pacer.push(i);
        pacer.release(Time(20ms * i + (i % 3) * 3ms), [&](int) { ++handed; });
        EXPECT_FALSE(pacer.nextDue()) << "frame " << i;
    }
    EXPECT_EQ(handed, 200);
}

TEST(CapturePacer, TheDelayItAddsStaysBounded) {
    struct Case {
        const char* source;
        std::vector<std::pair<Time, int>> arrivals;
        size_t mostHeldAtEnd;
    };
    // A source whose clock runs 1 % fast (far more than a real device's): a frame too many
    // every two seconds, trimmed within a window or two.
    std::vector<std::pair<Time, int>> fast;
    for (int i = 0; i < 3000; ++i)
        fast.push_back({Time(i * 19800), 1});
    // A source that stalls for half a second and then delivers it all at once, and goes on.
    std::vector<std::pair<Time, int>> stalled;
    for (int i = 0; i < 100; ++i)
        stalled.push_back({Time(20ms * i), 1});
    stalled.push_back({2500ms, 25});
    for (int i = 1; i < 1500; ++i)
        stalled.push_back({2500ms + 20ms * i, 1});
    const Case cases[] = {
        {"a fast clock", fast, 10},
        {"a stall caught up at once", stalled, Pacer::kKeep + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const Paced run = drive(c.arrivals, c.arrivals.back().first);
        EXPECT_LE(run.heldAtEnd, c.mostHeldAtEnd);
        EXPECT_GT(run.dropped, 0u);
        EXPECT_LE(run.mostAtOnce, 3u);
    }
}

TEST(CapturePacer, ABacklogBeyondThreeSecondsLosesItsOldestFrames) {
    Pacer pacer;
    for (int i = 0; i < 200; ++i)
        pacer.push(i);
    EXPECT_EQ(pacer.held(), Pacer::kMaxHeld);
    EXPECT_EQ(pacer.dropped(), 50u);
    std::vector<int> out;
    pacer.release(0us, [&](int frame) { out.push_back(frame); });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front(), 50);
    EXPECT_EQ(pacer.nextDue(), Pacer::kFrame - Pacer::kEarly);
}

}  // namespace
}  // namespace vennari::webrtc
