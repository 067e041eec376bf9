// What the call faces share: the party a call screen shows and how its name and number read,
// and the deferred actions a tap asks for. Included by the call face's sources only.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/mwb/mwb_bloc.h"
#include "app/features/dial/presentation/call_face.h"
#include "app/features/dial/presentation/call_screen_rules.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::dial::call_face_support {

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A text entry of a JSON map: absent when missing or not a text.
inline std::optional<std::string> textEntry(const callbloc::Json& map, const char* key) {
    if (!map.is_object() || !map.contains(key) || !map[key].is_string())
        return std::nullopt;
    return map[key].get<std::string>();
}

// The party's own CRM link, else its data's: the first that is there ends the search, even when
// it is empty.
inline std::optional<std::string> partyDeeplink(const callbloc::Json& party) {
    auto link = textEntry(party, "deeplinkUrl");
    if (!link && party.is_object() && party.contains("data"))
        link = textEntry(party["data"], "deeplinkUrl");
    return link;
}

// What CRM Sync hands the default-contact panel for the party: its number, the contact id its
// data carries and the call's record id.
inline DefaultContactRequest syncRequestFor(const callbloc::Json& party,
                                            const std::string& cdrCallId) {
    DefaultContactRequest request;
    request.phoneNumber = textEntry(party, "number").value_or("");
    if (party.is_object() && party.contains("data"))
        request.contactId = textEntry(party["data"], "contactId").value_or("");
    request.cdrCallId = cdrCallId;
    return request;
}

inline bool callAnswered(const callbloc::CallState& state) {
    return state.call && (state.call->isEstablished || state.call->isConfirmed ||
                          state.callState == sip::CallStateEnum::CONFIRMED);
}

inline std::optional<Participant> partyOf(const callbloc::Json& party) {
    if (!party.is_object() || party.empty())
        return std::nullopt;
    try {
        return Participant::fromJson(party);
    } catch (const std::exception& e) {
        Log::d(std::string("CallFace: participant not shown: ") + e.what());
        return std::nullopt;
    }
}

// The party a call screen shows: the call's first participant (the last one of a call waiting
// behind another: the one who calls now), else the state's. A supervisor's call shows the state's
// party first: the monitored agent, as the service's live-call event names it, where the call's
// own party is only the service's leg.
inline std::optional<Participant> shownParty(const callbloc::CallState& state) {
    const bool waiting = bodyFor(state) == CallBody::InboundWhileInCall;
    if (state.call && state.call->isMwb() && !waiting)
        if (auto p = partyOf(state.participantJson))
            return p;
    if (state.call && !state.call->participants.empty()) {
        const auto& parties = state.call->participants;
        if (auto p = partyOf(waiting ? parties.back() : parties.front()))
            return p;
    }
    if (auto p = partyOf(state.participantJson))
        return p;
    if (!state.participants.empty())
        return partyOf(state.participants.front());
    return std::nullopt;
}

// The party's number as the lists show it: a formatted number as given, a bare one (as the call
// layer gives for a caller it knows no more of) formatted here.
inline std::string numberOf(const Participant& p) {
    const auto& given = p.formattedPhoneNumber;
    if (!given.empty() && !PhoneNumberFormatter::isNumericWithOptionalPlus(given))
        return given;
    return PhoneNumberFormatter::formatPhoneNumber(given.empty() ? p.number : given);
}

inline std::string nameOf(const Participant& p) {
    const auto name = p.fullName();
    return name.empty() ? numberOf(p) : name;
}

// The name a call screen shows: its party's, else the call's remote number, formatted.
inline QString shownName(const callbloc::CallState& state) {
    if (auto p = shownParty(state))
        return q(nameOf(*p));
    return state.call ? q(PhoneNumberFormatter::formatPhoneNumber(state.call->remoteIdentity))
                      : QString();
}

// Runs `action` on the loop's next turn while `owner` is there and `alive` says so: the tap that
// asks may belong to a view the change removes.
inline void runLater(QObject* owner, std::function<bool()> alive, std::function<void()> action) {
    QPointer<QObject> self(owner);
    QMetaObject::invokeMethod(
        owner,
        [self, alive = std::move(alive), action = std::move(action)] {
            if (self && alive())
                action();
        },
        Qt::QueuedConnection);
}

// Declines a ringing call. A supervisor's leg is ended through the service, never declined by
// the call state holder. Run later: the tap that asks may belong to a view the change removes.
inline void declineLater(CallScope* scope, const callbloc::CallInfo& call,
                         const std::function<void(std::function<void()>)>& later) {
    std::optional<sip::MwbParticipant> supervisor;
    if (call.isMwb() && !call.mwbParticipants.empty())
        supervisor = call.mwbParticipants.front();
    later([scope, id = call.id, supervisor] {
        if (auto* sessions = scope->supervisor(); sessions && supervisor) {
            sessions->add(MWBHangUpEvent{*supervisor});
            return;
        }
        scope->calls().add(callbloc::OnDeclineCallEvent{id});
    });
}

// Two legs are up: the shown one and the one it would join or replace.
inline bool hasOtherLeg(const callbloc::CallState& s) {
    return s.call && std::any_of(s.calls.begin(), s.calls.end(), [&](const callbloc::CallInfo& c) {
               return c.id != s.call->id && !c.isEnded;
           });
}

}  // namespace vennari::dial::call_face_support
