// Named debouncing: run(name, delay, action) runs the action once the name has been quiet for
// `delay`; a newer run for the same name replaces the pending one. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/clock/clock.h"

namespace vennari {

class Debouncer {
public:
    explicit Debouncer(Clock& clock) : _clock(clock) {}
    ~Debouncer() { cancelAll(); }
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void run(const std::string& name, Microseconds delay, std::function<void()> action);
    void cancel(const std::string& name);
    void cancelAll();
    bool isPending(const std::string& name) const { return _pending.count(name) != 0; }

private:
    Clock& _clock;
    std::map<std::string, Clock::TimerId> _pending;
};

}  // namespace vennari
