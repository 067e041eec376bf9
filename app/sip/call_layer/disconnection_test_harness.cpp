#include "app/sip/call_layer/disconnection_test_harness.h"

#include <string>

#include "app/loggers/app_logger.h"

namespace vennari::sip {

bool ObservableInt::set(int value) {
    if (value < 0) {
        Log::w("DisconnectionTestHarness: " + std::to_string(value) +
               " refused; a value below zero has no meaning here");
        return false;
    }
    if (value == _value)
        return true;
    _value = value;
    _changes.add(value);
    return true;
}

DisconnectionTestHarness& DisconnectionTestHarness::instance() {
    static DisconnectionTestHarness harness;
    return harness;
}

}  // namespace vennari::sip
