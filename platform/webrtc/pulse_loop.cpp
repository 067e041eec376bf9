#include "platform/webrtc/pulse_loop.h"

#include <poll.h>
#include <pthread.h>
#include <pulse/mainloop-api.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

namespace vennari::webrtc {
namespace {

// libpulse marks a time on its monotonic clock with this bit in tv_usec (PA_TIMEVAL_RTCLOCK,
// not in its public headers); other times are the wall clock's.
constexpr suseconds_t kRtClockBit = suseconds_t{1} << 30;

uint64_t monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t toMonotonic(const timeval& tv) {
    if (tv.tv_usec & kRtClockBit)
        return static_cast<uint64_t>(tv.tv_sec) * 1000000u +
               static_cast<uint64_t>(tv.tv_usec & ~kRtClockBit);
    timeval wall{};
    gettimeofday(&wall, nullptr);
    const int64_t ahead = (static_cast<int64_t>(tv.tv_sec) - wall.tv_sec) * 1000000 +
                          (static_cast<int64_t>(tv.tv_usec) - wall.tv_usec);
    const uint64_t now = monotonicNow();
    return ahead <= 0 ? now : now + static_cast<uint64_t>(ahead);
}

}  // namespace

struct IoEvent {
    PulseLoop::State* loop;
    int fd;
    pa_io_event_flags_t events;
    pa_io_event_cb_t callback;
    void* userdata;
    pa_io_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

struct TimeEvent {
    PulseLoop::State* loop;
    bool enabled;
    uint64_t due;     // monotonic microseconds
    timeval asGiven;  // handed back to the callback
    pa_time_event_cb_t callback;
    void* userdata;
    pa_time_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

struct DeferEvent {
    PulseLoop::State* loop;
    bool enabled;
    pa_defer_event_cb_t callback;
    void* userdata;
    pa_defer_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

struct PulseLoop::State {
    pa_mainloop_api api{};
    std::recursive_mutex mutex;  // callbacks run with it held and may take it again
    int wakeFd = -1;
    bool polling = false;  // the loop waits in poll, the lock released
    bool quit = false;
    bool anyDead = false;
    std::vector<std::unique_ptr<IoEvent>> ios;
    std::vector<std::unique_ptr<TimeEvent>> times;
    std::vector<std::unique_ptr<DeferEvent>> defers;

    // Called with the lock held; only a waiting loop needs waking, its own thread never does.
    void wake() {
        if (polling) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t written = write(wakeFd, &one, sizeof one);
        }
    }

    static State* of(pa_mainloop_api* a) { return static_cast<State*>(a->userdata); }

    static pa_io_event* ioNew(pa_mainloop_api* a, int fd, pa_io_event_flags_t events,
                              pa_io_event_cb_t cb, void* userdata) {
        State* s = of(a);
        s->ios.push_back(std::make_unique<IoEvent>(IoEvent{s, fd, events, cb, userdata}));
        s->wake();
        return reinterpret_cast<pa_io_event*>(s->ios.back().get());
    }
    static void ioEnable(pa_io_event* e, pa_io_event_flags_t events) {
        auto* io = reinterpret_cast<IoEvent*>(e);
        if (io->events == events)
            return;
        io->events = events;
        io->loop->wake();
    }
    static void ioFree(pa_io_event* e) {
        auto* io = reinterpret_cast<IoEvent*>(e);
        io->dead = true;
        io->loop->anyDead = true;
        io->loop->wake();
    }
    static void ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb) {
        reinterpret_cast<IoEvent*>(e)->destroy = cb;
    }

    static pa_time_event* timeNew(pa_mainloop_api* a, const timeval* tv, pa_time_event_cb_t cb,
                                  void* userdata) {
        State* s = of(a);
        auto event = std::make_unique<TimeEvent>(TimeEvent{
            s, tv != nullptr, tv ? toMonotonic(*tv) : 0, tv ? *tv : timeval{}, cb, userdata});
        s->times.push_back(std::move(event));
        s->wake();
        return reinterpret_cast<pa_time_event*>(s->times.back().get());
    }
    static void timeRestart(pa_time_event* e, const timeval* tv) {
        auto* t = reinterpret_cast<TimeEvent*>(e);
        t->enabled = tv != nullptr;
        if (tv) {
            t->due = toMonotonic(*tv);
            t->asGiven = *tv;
        }
        t->loop->wake();
    }
    static void timeFree(pa_time_event* e) {
        auto* t = reinterpret_cast<TimeEvent*>(e);
        t->dead = true;
        t->enabled = false;
        t->loop->anyDead = true;
    }
    static void timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb) {
        reinterpret_cast<TimeEvent*>(e)->destroy = cb;
    }

    static pa_defer_event* deferNew(pa_mainloop_api* a, pa_defer_event_cb_t cb, void* userdata) {
        State* s = of(a);
        s->defers.push_back(std::make_unique<DeferEvent>(DeferEvent{s, true, cb, userdata}));
        s->wake();
        return reinterpret_cast<pa_defer_event*>(s->defers.back().get());
    }
    static void deferEnable(pa_defer_event* e, int enable) {
        auto* d = reinterpret_cast<DeferEvent*>(e);
        d->enabled = enable != 0;
        if (d->enabled)
            d->loop->wake();
    }
    static void deferFree(pa_defer_event* e) {
        auto* d = reinterpret_cast<DeferEvent*>(e);
        d->dead = true;
        d->enabled = false;
        d->loop->anyDead = true;
    }
    static void deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb) {
        reinterpret_cast<DeferEvent*>(e)->destroy = cb;
    }

    static void quitLoop(pa_mainloop_api* a, int) {
        State* s = of(a);
        s->quit = true;
        s->wake();
    }

    // Frees what was freed, after its destroy callback; `all` frees everything (at the end).
    template <class PaEvent, class Event>
    void sweep(std::vector<std::unique_ptr<Event>>& list, bool all) {
        // A destroy callback may free other events: take the dead ones out before calling any.
        std::vector<std::unique_ptr<Event>> gone;
        for (auto& e : list)
            if (e->dead || all)
                gone.push_back(std::move(e));
        std::erase(list, nullptr);
        for (auto& e : gone)
            if (e->destroy)
                e->destroy(&api, reinterpret_cast<PaEvent*>(e.get()), e->userdata);
    }

    void sweepAll(bool all) {
        while (anyDead || all) {
            anyDead = false;
            sweep<pa_io_event>(ios, all);
            sweep<pa_time_event>(times, all);
            sweep<pa_defer_event>(defers, all);
            if (all && ios.empty() && times.empty() && defers.empty())
                break;
        }
    }
};

PulseLoop::PulseLoop() : _state(std::make_unique<State>()) {
    State& s = *_state;
    s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.api.userdata = &s;
    s.api.io_new = &State::ioNew;
    s.api.io_enable = &State::ioEnable;
    s.api.io_free = &State::ioFree;
    s.api.io_set_destroy = &State::ioSetDestroy;
    s.api.time_new = &State::timeNew;
    s.api.time_restart = &State::timeRestart;
    s.api.time_free = &State::timeFree;
    s.api.time_set_destroy = &State::timeSetDestroy;
    s.api.defer_new = &State::deferNew;
    s.api.defer_enable = &State::deferEnable;
    s.api.defer_free = &State::deferFree;
    s.api.defer_set_destroy = &State::deferSetDestroy;
    s.api.quit = &State::quitLoop;
}

PulseLoop::~PulseLoop() {
    stop();
    std::lock_guard lock(_state->mutex);
    _state->sweepAll(true);
    if (_state->wakeFd >= 0)
        close(_state->wakeFd);
}

bool PulseLoop::valid() const {
    return _state->wakeFd >= 0;
}

pa_mainloop_api* PulseLoop::api() {
    return &_state->api;
}

bool PulseLoop::start() {
    if (!valid() || _thread.joinable())
        return false;
    _state->quit = false;
    try {
        _thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;  // no thread to be had: no capture, as without a sound server
    }
    return true;
}

void PulseLoop::stop() {
    if (!_thread.joinable())
        return;
    {
        std::lock_guard lock(_state->mutex);
        _state->quit = true;
        _state->wake();
    }
    _thread.join();
}

void PulseLoop::lock() {
    _state->mutex.lock();
}

void PulseLoop::unlock() {
    _state->mutex.unlock();
}

void PulseLoop::run() {
    pthread_setname_np(pthread_self(), "audio-capture");  // named in profiles and the bench
    State& s = *_state;
    std::unique_lock held(s.mutex);
    std::vector<pollfd> fds;
    std::vector<IoEvent*> polled;
    while (!s.quit) {
        // Deferred events first, each once a turn (one may enable itself again for the next).
        for (size_t i = 0; i < s.defers.size() && !s.quit; ++i) {
            DeferEvent* d = s.defers[i].get();
            if (d->enabled && !d->dead)
                d->callback(&s.api, reinterpret_cast<pa_defer_event*>(d), d->userdata);
        }
        s.sweepAll(false);
        if (s.quit)
            break;

        const bool deferred =
            std::any_of(s.defers.begin(), s.defers.end(), [](const auto& d) { return d->enabled; });
        uint64_t next = std::numeric_limits<uint64_t>::max();
        for (const auto& t : s.times)
            if (t->enabled)
                next = std::min(next, t->due);
        int timeout = -1;
        if (deferred) {
            timeout = 0;
        } else if (next != std::numeric_limits<uint64_t>::max()) {
            const uint64_t now = monotonicNow();
            // Rounded up: a wake-up a little early would only poll again.
            timeout = next <= now
                          ? 0
                          : static_cast<int>(std::min<uint64_t>((next - now + 999) / 1000,
                                                                std::numeric_limits<int>::max()));
        }

        fds.assign(1, pollfd{s.wakeFd, POLLIN, 0});
        polled.clear();
        for (const auto& io : s.ios) {
            if (io->dead)
                continue;
            short events = 0;
            if (io->events & PA_IO_EVENT_INPUT)
                events |= POLLIN;
            if (io->events & PA_IO_EVENT_OUTPUT)
                events |= POLLOUT;
            fds.push_back(pollfd{io->fd, events, 0});
            polled.push_back(io.get());
        }

        s.polling = true;
        held.unlock();
        int ready = poll(fds.data(), fds.size(), timeout);
        held.lock();
        s.polling = false;
        if (ready < 0 && errno != EINTR)
            break;  // the descriptors are ours or libpulse's: a failure here cannot heal

        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t got = read(s.wakeFd, &count, sizeof count);
        }
        // Times due, each disabled before its callback (a callback restarts it if it wants).
        const uint64_t now = monotonicNow();
        for (size_t i = 0; i < s.times.size() && !s.quit; ++i) {
            TimeEvent* t = s.times[i].get();
            if (t->enabled && !t->dead && t->due <= now) {
                t->enabled = false;
                const timeval given = t->asGiven;
                t->callback(&s.api, reinterpret_cast<pa_time_event*>(t), &given, t->userdata);
            }
        }
        // Descriptors; an event freed by an earlier callback of this turn is skipped.
        for (size_t i = 0; i < polled.size() && !s.quit; ++i) {
            const short revents = fds[i + 1].revents;
            IoEvent* io = polled[i];
            if (!revents || io->dead)
                continue;
            int flags = 0;
            if (revents & POLLIN)
                flags |= PA_IO_EVENT_INPUT;
            if (revents & POLLOUT)
                flags |= PA_IO_EVENT_OUTPUT;
            if (revents & POLLHUP)
                flags |= PA_IO_EVENT_HANGUP;
            if (revents & (POLLERR | POLLNVAL))
                flags |= PA_IO_EVENT_ERROR;
            io->callback(&s.api, reinterpret_cast<pa_io_event*>(io), io->fd,
                         static_cast<pa_io_event_flags_t>(flags), io->userdata);
        }
        s.sweepAll(false);
    }
}

}  // namespace vennari::webrtc
