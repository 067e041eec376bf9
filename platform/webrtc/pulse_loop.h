// A PulseAudio main loop on a thread of its own, used as pa_threaded_mainloop is (the thread
// holds the lock except while it waits in poll), for the capture's client.
//
// libpulse enables a deferred event for every message it reads; the stock loop then writes to
// its own wake-up pipe each time, even from its own thread, and reads it back on the next turn:
// two writes and a read per message, each a trap to the host on a virtual machine, 150 messages
// a second for a microphone that delivers 6.7 ms blocks. Here only a thread other than the
// loop's, while the loop waits, wakes it.
//
// Created, started, stopped and destroyed by one owner thread; the lock, and the libpulse calls
// made under it, from any thread. Stop before destroying whatever the callbacks use.
#pragma once

#include <memory>
#include <thread>

struct pa_mainloop_api;

namespace vennari::webrtc {

class PulseLoop {
public:
    PulseLoop();
    ~PulseLoop();  // stops the thread, then frees what is left (with its destroy callbacks)
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    bool valid() const;  // false if the wake-up descriptor could not be made
    pa_mainloop_api* api();

    bool start();
    // Ends the thread after its current turn; not with the lock held.
    void stop();

    void lock();
    void unlock();

    struct State;  // the events and the loop's turn, shared with the api's functions

private:
    void run();

    std::unique_ptr<State> _state;
    std::thread _thread;
};

}  // namespace vennari::webrtc
