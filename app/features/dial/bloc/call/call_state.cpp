#include "app/features/dial/bloc/call/call_state.h"

namespace vennari::callbloc {

using Kind = CallState::Kind;

bool CallState::isInCall() const {
    switch (kind) {
        case Kind::Connecting:
        case Kind::Connected:
        case Kind::Accepted:
        case Kind::Confirmed:
        case Kind::Conference:
            return true;
        default:
            return false;
    }
}

CallState CallState::copyWith(WallTime stamp) const {
    CallState copy = *this;
    copy.timestamp = stamp;
    return copy;
}

CallState CallState::initial(std::vector<CallInfo> calls, WallTime stamp) {
    CallState s;
    s.calls = std::move(calls);
    s.timestamp = stamp;
    return s;
}

CallState CallState::inCall(Kind kind, Json participantJson, std::vector<Json> participants,
                            CallInfo call, std::vector<CallInfo> calls,
                            std::optional<sip::CallStateEnum> callState, WallTime stamp) {
    CallState s;
    s.kind = kind;
    s.participantJson = std::move(participantJson);
    s.participants = std::move(participants);
    s.call = std::move(call);
    s.calls = std::move(calls);
    s.callState = callState;
    s.timestamp = stamp;
    return s;
}

namespace {
CallState empty(Kind kind, std::optional<sip::CallStateEnum> callState, WallTime stamp) {
    CallState s;
    s.kind = kind;
    s.callState = callState;
    s.timestamp = stamp;
    return s;
}
}  // namespace

CallState CallState::ended(WallTime stamp) {
    return empty(Kind::Ended, sip::CallStateEnum::ENDED, stamp);
}
CallState CallState::failed(WallTime stamp) {
    return empty(Kind::Failed, sip::CallStateEnum::FAILED, stamp);
}
CallState CallState::reset(sip::CallStateEnum callState, WallTime stamp) {
    return empty(Kind::Reset, callState, stamp);
}
CallState CallState::deskPhoneCallInitiated(Json participantJson, std::vector<Json> participants,
                                            WallTime stamp) {
    CallState s = empty(Kind::C2CDeskPhoneCallInitiated, sip::CallStateEnum::NONE, stamp);
    s.participantJson = std::move(participantJson);
    s.participants = std::move(participants);
    return s;
}
CallState CallState::contactNameSearched(std::string name) {
    CallState s = empty(Kind::ContactNameSearched, std::nullopt, WallTime{});
    s.contactName = std::move(name);
    return s;
}

bool CallState::operator==(const CallState& o) const {
    if (kind != o.kind)
        return false;
    if (kind == Kind::ContactNameSearched)
        return contactName == o.contactName;
    return participantJson == o.participantJson && participants == o.participants &&
           call == o.call && calls == o.calls && callState == o.callState &&
           cdrCallDirection == o.cdrCallDirection && showVMDropButton == o.showVMDropButton &&
           timestamp == o.timestamp && number == o.number;
}

std::string kindName(Kind kind) {
    switch (kind) {
        case Kind::Initial:
            return "CallInitialState";
        case Kind::Connecting:
            return "CallConnectingState";
        case Kind::Connected:
            return "CallConnectedState";
        case Kind::Accepted:
            return "CallAcceptedState";
        case Kind::Confirmed:
            return "CallConfirmedState";
        case Kind::Conference:
            return "CallConferenceState";
        case Kind::Ended:
            return "CallEndedState";
        case Kind::Failed:
            return "CallFailedState";
        case Kind::Reset:
            return "CallResetState";
        case Kind::C2CDeskPhoneCallInitiated:
            return "C2CDeskPhoneCallInitiatedState";
        case Kind::ContactNameSearched:
            return "ContactNameSearchedState";
        case Kind::EmptyInput:
            return "CallEmptyInputState";
    }
    return "CallState";
}

}  // namespace vennari::callbloc
