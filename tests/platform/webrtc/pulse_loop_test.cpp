// The capture's PulseAudio loop, driven through libpulse's main-loop interface as libpulse
// drives it: descriptors, times (its own monotonic mark and the wall clock), deferred events
// enabled from its thread and from others, and events freed inside callbacks and at the end.
#include "platform/webrtc/pulse_loop.h"

#include <gtest/gtest.h>
#include <pulse/context.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/blocked_call.h"
#include "tests/support/poll.h"

namespace {

using vennari::webrtc::PulseLoop;
using namespace std::chrono_literals;

template <class Condition>
bool eventually(Condition done) {
    return vennari::test::pollUntil(done);
}

// Waits until the loop has gone round twice more: whatever was still to run again (a time that
// fires twice, a descriptor still polled) has run by then.
bool turnsTwice(PulseLoop& loop) {
    std::atomic<int> turns{0};
    pa_mainloop_api* api = loop.api();
    loop.lock();
    pa_defer_event* barrier = api->defer_new(
        api,
        [](pa_mainloop_api* a, pa_defer_event* e, void* u) {
            if (++*static_cast<std::atomic<int>*>(u) == 2)
                a->defer_enable(e, 0);
        },
        &turns);
    loop.unlock();
    const bool turned = eventually([&] { return turns == 2; });
    loop.lock();
    api->defer_free(barrier);
    loop.unlock();
    return turned;
}

// The loop's thread as the kernel names it, read on the loop's own thread.
pid_t threadOf(PulseLoop& loop) {
    std::atomic<pid_t> tid{0};
    pa_mainloop_api* api = loop.api();
    loop.lock();
    pa_defer_event* asking = api->defer_new(
        api,
        [](pa_mainloop_api* a, pa_defer_event* e, void* u) {
            *static_cast<std::atomic<pid_t>*>(u) = gettid();
            a->defer_enable(e, 0);
        },
        &tid);
    loop.unlock();
    vennari::test::pollUntil([&] { return tid != 0; });
    loop.lock();
    api->defer_free(asking);
    loop.unlock();
    return tid;
}

// True while the thread sleeps in poll (a poll with a wake-up pending returns without sleeping).
bool asleepInPoll(pid_t tid) {
    const long call = vennari::test::blockedCall(tid);
    return call == SYS_poll || call == SYS_ppoll;
}

struct Counts {
    std::atomic<int> io{0}, time{0}, defer{0}, destroyed{0};
    std::atomic<std::thread::id> thread{};
    int readFd = -1;
};

TEST(PulseLoop, RunsDescriptorsTimesAndDeferredEventsOnItsThread) {
    PulseLoop loop;
    ASSERT_TRUE(loop.valid());
    ASSERT_TRUE(loop.start());
    pa_mainloop_api* api = loop.api();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    Counts counts;
    counts.readFd = pipeFds[0];
    const pid_t loopThread = threadOf(loop);
    ASSERT_NE(loopThread, 0);

    loop.lock();
    api->io_new(
        api, pipeFds[0], PA_IO_EVENT_INPUT,
        [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t flags, void* u) {
            auto* c = static_cast<Counts*>(u);
            char byte;
            if ((flags & PA_IO_EVENT_INPUT) && read(fd, &byte, 1) == 1)
                ++c->io;
            c->thread = std::this_thread::get_id();
        },
        &counts);
    // A deferred event enabled while the loop waits must wake it; this one disables itself.
    pa_defer_event* once = api->defer_new(
        api,
        [](pa_mainloop_api* a, pa_defer_event* e, void* u) {
            ++static_cast<Counts*>(u)->defer;
            a->defer_enable(e, 0);
        },
        &counts);
    api->defer_enable(once, 0);
    loop.unlock();
    ASSERT_TRUE(eventually([&] { return asleepInPoll(loopThread); }));
    loop.lock();
    api->defer_enable(once, 1);
    loop.unlock();
    EXPECT_TRUE(eventually([&] { return counts.defer == 1; }));

    // A byte on the pipe: the descriptor's callback, on the loop's thread.
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    EXPECT_TRUE(eventually([&] { return counts.io == 1; }));
    EXPECT_NE(counts.thread.load(), std::this_thread::get_id());

    // Times: the wall clock, libpulse's monotonic mark, and one restarted as disabled.
    loop.lock();
    const auto onTime = [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) {
        ++static_cast<Counts*>(u)->time;
    };
    timeval wall{};
    gettimeofday(&wall, nullptr);
    pa_timeval_add(&wall, 15 * PA_USEC_PER_MSEC);
    api->time_new(api, &wall, onTime, &counts);
    timeval mono{};
    pa_timeval_store(&mono, pa_rtclock_now() + 10 * PA_USEC_PER_MSEC);
    mono.tv_usec |= 1 << 30;  // how libpulse marks a time on its own clock
    api->time_new(api, &mono, onTime, &counts);
    pa_time_event* never = api->time_new(api, &wall, onTime, &counts);
    api->time_restart(never, nullptr);
    loop.unlock();
    EXPECT_TRUE(eventually([&] { return counts.time >= 2; }));
    EXPECT_TRUE(turnsTwice(loop));
    EXPECT_EQ(counts.time, 2) << "each time fires once, the disabled one never";

    // libpulse's own timer call on a context made over this loop.
    loop.lock();
    pa_context* context = pa_context_new(api, "pulse loop test");
    ASSERT_NE(context, nullptr);
    pa_time_event* timer = pa_context_rttime_new(
        context, pa_rtclock_now() + 5 * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) {
            ++static_cast<Counts*>(u)->time;
        },
        &counts);
    ASSERT_NE(timer, nullptr);
    loop.unlock();
    EXPECT_TRUE(eventually([&] { return counts.time == 3; }));

    loop.stop();
    api->time_free(timer);
    pa_context_unref(context);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(PulseLoop, EventsFreedInCallbacksOrLeftAtTheEndAreDestroyedOnce) {
    Counts counts;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const auto destroyIo = [](pa_mainloop_api*, pa_io_event*, void* u) {
        ++static_cast<Counts*>(u)->destroyed;
    };
    const auto destroyDefer = [](pa_mainloop_api*, pa_defer_event*, void* u) {
        ++static_cast<Counts*>(u)->destroyed;
    };
    {
        PulseLoop loop;
        ASSERT_TRUE(loop.start());
        pa_mainloop_api* api = loop.api();
        loop.lock();
        // A descriptor that frees itself when it fires, and a deferred event left to the end.
        pa_io_event* io = api->io_new(
            api, pipeFds[0], PA_IO_EVENT_INPUT,
            [](pa_mainloop_api* a, pa_io_event* e, int, pa_io_event_flags_t, void* u) {
                ++static_cast<Counts*>(u)->io;
                a->io_free(e);
            },
            &counts);
        api->io_set_destroy(io, destroyIo);
        pa_defer_event* left = api->defer_new(
            api, [](pa_mainloop_api*, pa_defer_event*, void*) {}, &counts);
        api->defer_enable(left, 0);
        api->defer_set_destroy(left, destroyDefer);
        loop.unlock();

        ASSERT_EQ(write(pipeFds[1], "xy", 2), 2);
        EXPECT_TRUE(eventually([&] { return counts.destroyed == 1; }));
        EXPECT_TRUE(turnsTwice(loop));
        EXPECT_EQ(counts.io, 1) << "a freed descriptor is not polled again";
    }
    EXPECT_EQ(counts.destroyed, 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

}  // namespace
