// The states of the call state holder: one value type whose `kind` names the state the screens
// switch on. Equality: ContactNameSearched compares by its name alone; every other kind by the
// kind, the eight shared fields (the timestamp included, so a copy with a fresh timestamp
// redraws the screens) and `number`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/features/dial/bloc/call/call_info.h"
#include "app/graphql/generated/schema_enums.h"
#include "platform/clock/clock.h"

namespace vennari::callbloc {

struct CallState {
    enum class Kind {
        Initial,
        Connecting,
        Connected,
        Accepted,
        Confirmed,
        Conference,
        Ended,
        Failed,
        Reset,
        C2CDeskPhoneCallInitiated,
        ContactNameSearched,
        EmptyInput,
    };

    Kind kind = Kind::Initial;
    Json participantJson = Json::object();
    std::vector<Json> participants;
    std::optional<CallInfo> call;
    std::vector<CallInfo> calls;
    std::optional<sip::CallStateEnum> callState = sip::CallStateEnum::NONE;
    std::optional<graphql::CallDirection> cdrCallDirection;
    bool showVMDropButton = false;
    WallTime timestamp{};
    std::string contactName;  // ContactNameSearched
    std::string number;       // EmptyInput

    // The five kinds that show a live call.
    bool isInCall() const;
    // The same state with another timestamp.
    CallState copyWith(WallTime stamp) const;

    static CallState initial(std::vector<CallInfo> calls, WallTime stamp);
    // An in-call kind built from a call and its parties.
    static CallState inCall(Kind kind, Json participantJson, std::vector<Json> participants,
                            CallInfo call, std::vector<CallInfo> calls,
                            std::optional<sip::CallStateEnum> callState, WallTime stamp);
    static CallState ended(WallTime stamp);
    static CallState failed(WallTime stamp);
    static CallState reset(sip::CallStateEnum callState, WallTime stamp);
    static CallState deskPhoneCallInitiated(Json participantJson, std::vector<Json> participants,
                                            WallTime stamp);
    static CallState contactNameSearched(std::string name);

    bool operator==(const CallState& other) const;
};

// "CallConnectedState" and the like, for logs and the screens.
std::string kindName(CallState::Kind kind);

}  // namespace vennari::callbloc
