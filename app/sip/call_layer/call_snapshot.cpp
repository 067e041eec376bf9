#include "app/sip/call_layer/call_snapshot.h"

#include "app/sip/call_layer/call.h"
#include "app/sip/call_layer/call_manager.h"

namespace vennari::sip {

CallSnapshot snapshotOf(const Call& call) {
    return {call.id, call.direction == CallDirectionEnum::INBOUND, call.isConfirmed, call.isEnded};
}

CallStackReader callStackOf(const CallManager& manager) {
    return [&manager] {
        std::vector<CallSnapshot> out;
        for (const auto& call : manager.callStack())
            out.push_back(snapshotOf(*call));
        return out;
    };
}

}  // namespace vennari::sip
