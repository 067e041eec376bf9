// The live feed's state holder: the user's own desk-phone call (its banner, its notes and its
// recording consent), the recording-consent question, and the contact look-ups behind them and
// behind an attended transfer.
#include <optional>
#include <string>

#include "app/features/history/bloc/live_feed/live_feed_bloc.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

// Runs for one state of the user's desk-phone call: finds the contact first, then opens or closes
// what belongs to the call. The entry is taken by value because the coroutine still reads it after
// its awaits. It is stored before the first await, so isDeskPhoneCallOngoing answers for the new
// state while the look-up is still running.
QCoro::Task<> LiveFeedBloc::trackDeskPhoneCall(LiveFeed entry) {
    const LifeToken token = lifeToken();
    _deskPhoneLiveFeed = entry;
    std::optional<LiveFeedContact> contact;
    // A non-empty id from this port wins over the entry's own contact id and number.
    const auto c2c = _ports.c2cContactId ? _ports.c2cContactId() : std::nullopt;
    if (c2c && !c2c->empty()) {
        auto pending = fetchContactEntityById(*c2c);
        contact = co_await std::move(pending);
        // The holder may have closed during the await, so the token is checked before any member
        // is touched again.
        if (!token.alive())
            co_return;
        // Sent even when the look-up found no contact, so that the id is not kept for a later
        // call.
        add(UserLiveFeedResetC2cContactIdEvent{});
    } else {
        auto pending = fetchContactEntity(entry);
        contact = co_await std::move(pending);
        if (!token.alive())
            co_return;
    }
    const OptText entity = contact ? contact->entity : std::nullopt;
    if (entry.isInProgress()) {
        checkAndOpenDeeplink(contact, "Deskphone", entry.isInbound());
        // One value drives both steps below: it lowers the banner and decides whether the question
        // is put. The banner is for agents only, while the question does not depend on the role.
        const bool consentNeeded = _ports.recordingConsentNeeded && _ports.recordingConsentNeeded();
        if (isAgent() && _ports.showDeskPhoneBanner) {
            _ports.showDeskPhoneBanner(entry, entity, consentNeeded);
            _deskPhoneBannerShown = true;
        }
        if (consentNeeded && _ports.showCallConsentDialog) {
            const std::string message =
                _ports.companyConsentMessage ? _ports.companyConsentMessage() : std::string();
            // The answer can come long after this coroutine has ended, so the callback holds its
            // own copies of the entry and the token.
            _ports.showCallConsentDialog(message, [this, token, entry](LiveFeedConsent answer) {
                if (token.alive())
                    onDeskPhoneConsent(entry, answer);
            });
        }
    } else if (entry.isCompleted() || entry.isMissedCall()) {
        if (_ports.isNoteLocationSoftPhone && _ports.isNoteLocationSoftPhone() &&
            _ports.openDeskPhoneNotes)
            _ports.openDeskPhoneNotes(entry, entity, _deskPhoneRecordingConsent);
        // A softphone call still up keeps the page it is on: the card's end leads to the calls
        // tab only when nothing else is live.
        if (_ports.hideDeskPhoneBanner)
            _ports.hideDeskPhoneBanner(!_ports.liveCallsNotEnded ||
                                       _ports.liveCallsNotEnded() == 0);
        _deskPhoneBannerShown = false;
        // The call is over, so a question still open has nothing left to decide.
        if (_ports.dismissCallConsentDialog)
            _ports.dismissCallConsentDialog();
    }
}

QCoro::Task<> LiveFeedBloc::takeTransferContact(std::string contactId) {
    if (!_ports.fetchTransferContact)
        co_return;
    const LifeToken token = lifeToken();
    auto pending = _ports.fetchTransferContact(contactId);
    const std::optional<LiveFeedContact> contact = co_await std::move(pending);
    if (!token.alive() || !contact || !_ports.attendedTransferContact)
        co_return;
    // The condition tests whether a value is present, not the value itself: an outbound call
    // (false) still reaches the link check, and only none, when no call was updated, skips it.
    if (const std::optional<bool> inbound = _ports.attendedTransferContact(*contact))
        checkAndOpenDeeplink(contact, "Attended transfer", *inbound);
}

const char* consentTypeName(LiveFeedConsent answer) {
    switch (answer) {
        case LiveFeedConsent::yes:
            return "ConsentType.YES";
        case LiveFeedConsent::no:
            return "ConsentType.NO";
        // Leaves the switch for the return below, which also serves as the result for a value
        // outside the enum.
        case LiveFeedConsent::dismiss:
            break;
    }
    return "ConsentType.DISMISS";
}

void LiveFeedBloc::onDeskPhoneConsent(const LiveFeed& entry, LiveFeedConsent answer) {
    Log::d(std::string("CallRecordingBloc: deskphone call consentType: ") +
           consentTypeName(answer) + ", callId: " + entry.callId +
           ", cdrCallId:" + entry.cdrCallId.value_or("null"));
    // A dismissal counts as no answer: the stored consent goes back to none and no recording
    // request is sent.
    if (answer == LiveFeedConsent::dismiss) {
        _deskPhoneRecordingConsent.reset();
        return;
    }
    const bool granted = answer == LiveFeedConsent::yes;
    // Kept so that the notes opened at the end of the call can be given the answer.
    _deskPhoneRecordingConsent = granted;
    // The port is called for a refusal too, with consentGranted false. The values are matched to
    // the struct's fields by position, and neighbouring fields share the type OptText, so keep
    // both orders in step.
    if (_ports.startDeskphoneCallRecording)
        _ports.startDeskphoneCallRecording({entry.callId, entry.cdrCallId, entry.interactionId,
                                            entry.contactId, entry.calleePhoneNumber,
                                            entry.calleeName, granted});
}

void LiveFeedBloc::checkAndShowConsentDialog(const std::string& callId) {
    // A port left empty counts as a no, so the question is not shown unless both settings are
    // wired and true.
    const bool permitted = _ports.callRecordingPermitted && _ports.callRecordingPermitted();
    const bool asks = _ports.companyRecordingConsent && _ports.companyRecordingConsent();
    if (!permitted || !asks || !_ports.showCallConsentDialog) {
        // If both values are logged as true, the reason was the missing dialog port.
        Log::p(std::string("LiveFeedBloc: Consent popup not shown - recordingFeature:") +
               (permitted ? "true" : "false") + ", companyConsent:" + (asks ? "true" : "false"));
        return;
    }
    const std::string message =
        _ports.companyConsentMessage ? _ports.companyConsentMessage() : std::string();
    const LifeToken token = lifeToken();
    _ports.showCallConsentDialog(message, [this, token, callId](LiveFeedConsent answer) {
        if (!token.alive())
            return;
        Log::d(std::string("LiveFeedBloc: checkAndShowConsentDialog: consentType: ") +
               consentTypeName(answer));
        reportAppEvent(std::string("consent answered ") + consentTypeName(answer));
        // Yes and no are saved against the call id; a dismissal saves nothing and leaves the
        // recording control asking for consent. For a yes, the consent is saved before the
        // recording is started.
        switch (answer) {
            case LiveFeedConsent::yes:
                if (_ports.saveCallConsent)
                    _ports.saveCallConsent(callId, true);
                if (_ports.startRecordingOnConsent)
                    _ports.startRecordingOnConsent(callId);
                break;
            case LiveFeedConsent::no:
                if (_ports.saveCallConsent)
                    _ports.saveCallConsent(callId, false);
                if (_ports.changeRecordingState)
                    _ports.changeRecordingState(RecordingStateChange::none);
                break;
            case LiveFeedConsent::dismiss:
                if (_ports.changeRecordingState)
                    _ports.changeRecordingState(RecordingStateChange::consentRequired);
                break;
        }
    });
}

QCoro::Task<std::optional<LiveFeedContact>> LiveFeedBloc::fetchContactEntityById(
    std::string contactId) {
    if (!_ports.fetchContactById)
        co_return std::nullopt;
    auto pending = _ports.fetchContactById(std::move(contactId));
    std::optional<LiveFeedContact> found = co_await std::move(pending);
    co_return found;
}

// A contact id settles the matter: if its look-up finds nothing, the number is not tried. No
// member is used after an await here, so the token check is left to the caller.
QCoro::Task<std::optional<LiveFeedContact>> LiveFeedBloc::fetchContactEntity(LiveFeed entry) {
    if (entry.contactId && !entry.contactId->empty()) {
        auto pending = fetchContactEntityById(*entry.contactId);
        std::optional<LiveFeedContact> found = co_await std::move(pending);
        co_return found;
    }
    const std::string number = PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(
        entry.calleePhoneNumber.value_or(""));
    // The length is that of the cleaned number: 7 characters give none, 8 are looked up.
    if (number.size() <= 7 || !_ports.fetchContactByPhoneNumber)
        co_return std::nullopt;
    auto pending = _ports.fetchContactByPhoneNumber(number);
    std::optional<LiveFeedContact> found = co_await std::move(pending);
    co_return found;
}

}  // namespace vennari
