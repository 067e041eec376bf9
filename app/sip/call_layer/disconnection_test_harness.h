// DisconnectionTestHarness: the three settings of the simulated network outage that the logging
// settings page offers (how long each outage lasts, the seconds between outages, how many). Each
// is an observable whole number whose listeners hear every change of value.
//
// One instance per process (instance()), created on first use; UI thread only.
#pragma once

#include <functional>

#include "app/core/state/broadcast_stream.h"

namespace vennari::sip {

// A whole number that tells its listeners when it changes; setting the value it holds already
// tells nobody.
class ObservableInt {
public:
    explicit ObservableInt(int initial) : _value(initial) {}
    int value() const { return _value; }
    // False (nothing changes) for a negative value: none of these settings can be below zero.
    bool set(int value);
    Subscription listen(std::function<void(int)> onChange) {
        return _changes.listen(std::move(onChange));
    }

private:
    int _value;
    BroadcastStream<int> _changes;
};

class DisconnectionTestHarness {
public:
    static DisconnectionTestHarness& instance();

    ObservableInt outageSeconds{8};
    ObservableInt intervalSeconds{20};
    ObservableInt count{2};

private:
    DisconnectionTestHarness() = default;
};

}  // namespace vennari::sip
