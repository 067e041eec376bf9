// What the call-sound and inbound-ringing listeners read of a call and of the call stack: a
// plain copy taken when the listener is told, so that their logic runs (and is tested) without
// a live session. UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vennari::sip {

class Call;
class CallManager;

struct CallSnapshot {
    std::string id;
    bool inbound = false;
    bool isConfirmed = false;
    bool isEnded = false;
};

// The live calls, newest first (the manager's call stack).
using CallStackReader = std::function<std::vector<CallSnapshot>()>;

CallSnapshot snapshotOf(const Call& call);
// Reads `manager`'s call stack each time it is called; the manager must outlive the reader.
CallStackReader callStackOf(const CallManager& manager);

}  // namespace vennari::sip
