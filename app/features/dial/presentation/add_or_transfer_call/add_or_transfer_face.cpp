#include "app/features/dial/presentation/add_or_transfer_call/add_or_transfer_face.h"

#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/call_bloc_ports.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"
#include "app/features/dial/presentation/add_or_transfer_call/party_directory.h"
#include "app/features/dial/presentation/call_screen_rules.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::dial {

namespace {

// How far down a list asks for its next page: the colleagues at 80 %, the contacts at 70 %.
bool reached(qreal offset, qreal maxExtent, qreal share) {
    return maxExtent > 0 && offset >= share * maxExtent;
}

}  // namespace

AddOrTransferFace::AddOrTransferFace(QObject* parent) : ScopedFace(parent) {}

AddOrTransferFace::~AddOrTransferFace() {
    _changes.cancel();
    _waits.reset();
}

void AddOrTransferFace::setAction(const QString& action) {
    const auto nav = action == "transfer" ? CallNav::TRANSFER_CALL : CallNav::ADD_TO_CALL;
    if (nav == _nav)
        return;
    _nav = nav;
    refresh();
}

void AddOrTransferFace::setCallId(const QString& id) {
    const auto next = id.toStdString();
    if (next == _callId)
        return;
    _callId = next;
    // A choice offered for another call is void.
    _pending.reset();
    Q_EMIT stateChanged();
}

void AddOrTransferFace::build(CallScope& scope) {
    _waits = std::make_unique<Debouncer>(scope.clock());
    _directory = scope.directory();
    if (_directory) {
        _changes = _directory->listen([this] { refresh(); });
        _directory->loadColleagues();
    }
    refresh();
}

void AddOrTransferFace::refresh() {
    if (_directory) {
        _colleagues = sortedColleagues(_directory->colleagues());
        _contacts = _directory->contacts();
    }
    std::vector<PartyRow> rows;
    for (const auto& c : _colleagues)
        rows.push_back(colleaguePartyRow(c, _nav));
    _colleagueRows.setRows(std::move(rows));
    rows.clear();
    for (const auto& c : _contacts)
        rows.push_back(contactPartyRow(c, _nav));
    _contactRows.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

QString AddOrTransferFace::title() const {
    return _nav == CallNav::ADD_TO_CALL ? QStringLiteral("Add to call")
                                        : QStringLiteral("Transfer call");
}

bool AddOrTransferFace::numberReady() const {
    return !numericNumber(_number).empty();
}

QString AddOrTransferFace::actionText() const {
    return _nav == CallNav::ADD_TO_CALL ? QStringLiteral("ADD TO CALL")
                                        : QStringLiteral("TRANSFER");
}

std::optional<callbloc::CallInfo> AddOrTransferFace::panelCall() const {
    if (!_scope || _callId.empty())
        return std::nullopt;
    const auto& s = _scope->calls().state();
    if (s.call && s.call->id == _callId)
        return s.call;
    for (const auto& c : s.calls)
        if (c.id == _callId)
            return c;
    return std::nullopt;
}

// The question names the party the call goes to, so that a slip in the list shows before
// the call is handed over.
QString AddOrTransferFace::dialogQuestion() const {
    if (!_pending)
        return {};
    std::string party;
    try {
        const auto p = Participant::fromJson(_pending->party);
        party = ascii::trim(p.fullName());
        if (party.empty())
            party = p.formattedPhoneNumber.empty()
                        ? PhoneNumberFormatter::formatPhoneNumber(p.number)
                        : p.formattedPhoneNumber;
    } catch (const std::exception&) {
    }
    return QStringLiteral("How would you like to transfer this call to ") +
           QString::fromStdString(party);
}

void AddOrTransferFace::selectTab(int tab) {
    if (tab < 0 || tab > 2 || tab == _tab)
        return;
    _tab = tab;
    Q_EMIT stateChanged();
}

void AddOrTransferFace::pressColleague(int row) {
    if (!_scope || row < 0 || row >= int(_colleagues.size()))
        return;
    const auto& colleague = _colleagues[size_t(row)];
    if (ascii::trim(colleague.extension.value_or("")).empty())
        return;
    if (_nav == CallNav::ADD_TO_CALL) {
        // A double click must not call the colleague twice.
        const auto now = _scope->clock().monotonic();
        if (_lastColleagueAdd && now - *_lastColleagueAdd < kRedundantAdd)
            return;
        _lastColleagueAdd = now;
    }
    try {
        act(Participant::makeCallParticipant(colleague), "colleaguesTab");
    } catch (const std::exception& error) {
        Log::d(std::string("Error making call: ") + error.what());
    }
}

void AddOrTransferFace::pressContact(int row) {
    if (row < 0 || row >= int(_contacts.size()))
        return;
    const auto& contact = _contacts[size_t(row)];
    if (ascii::trim(firstPhoneNumber(contact)).empty())
        return;
    try {
        act(Participant::makeCallParticipant(contact), nullptr);
    } catch (const std::exception& error) {
        Log::d(std::string("Error making call: ") + error.what());
    }
}

void AddOrTransferFace::pressKey(const QString& key) {
    const auto next = applyKey(_number, key.toStdString());
    if (next == _number)
        return;
    _number = next;
    Q_EMIT stateChanged();
}

void AddOrTransferFace::erase() {
    if (_number.empty())
        return;
    _number.pop_back();
    Q_EMIT stateChanged();
}

void AddOrTransferFace::pressNumber() {
    const auto number = numericNumber(_number);
    if (number.empty())
        return;
    try {
        act(manualDialParticipant(number, _scope ? _scope->colleagueByExtension() : nullptr),
            "externalTab");
    } catch (const std::exception& error) {
        Log::d(std::string("Error making call: ") + error.what());
    }
}

void AddOrTransferFace::act(callbloc::Json party, const char* pageSource) {
    if (!_scope)
        return;
    auto& calls = _scope->calls();
    if (_nav == CallNav::ADD_TO_CALL) {
        if (pageSource)
            _scope->track("Initiate Add To Call", pageSource);
        calls.add(callbloc::OnAdd2CallEvent{std::move(party)});
        Q_EMIT finished();
        return;
    }
    if (!panelCall()) {
        Log::d("Error making call: the call to transfer has ended");
        return;
    }
    _pending = Pending{std::move(party), pageSource};
    Q_EMIT stateChanged();
}

// A transfer is reported when it is chosen, blind or attended; a cancelled choice is none.
void AddOrTransferFace::trackTransfer() {
    if (_pending && _pending->pageSource)
        _scope->track("Initiate Transfer Call", _pending->pageSource);
}

// A choice made for a call that ended meanwhile resets nothing: the recording status is that
// of the call now up.
void AddOrTransferFace::endTransferChoice(bool transferred) {
    _pending.reset();
    if (transferred && _scope && _scope->recording())
        _scope->recording()->add(ResetEvent{});
    Q_EMIT stateChanged();
    Q_EMIT finished();
}

void AddOrTransferFace::blindTransfer() {
    if (!_pending || !_scope)
        return;
    // The call may have ended while the choice was shown.
    const auto call = panelCall();
    if (call) {
        trackTransfer();
        _scope->calls().add(callbloc::OnBlindCallTransferCallEvent{_callId, _pending->party});
        // The service learns who took the call over, so that the call's records name them.
        if (auto* records = _scope->participantEvents()) {
            callbloc::RecordingSignalSender::ParticipantEvent event;
            event.callId = call->lumoraCallId;
            event.consentGranted = call->recordingConsent;
            event.eventType = "blind";
            event.interactionId = call->queueInteractionId;
            const auto id = _pending->party.find("id");
            if (id != _pending->party.end() && id->is_string())
                event.userId = id->get<std::string>();
            event.cdrCallId = call->cdrCallId;
            records->sendParticipantEvent(std::move(event));
        }
    }
    endTransferChoice(call.has_value());
}

void AddOrTransferFace::attendedTransfer() {
    if (!_pending || !_scope)
        return;
    const bool transferring = panelCall().has_value();
    if (transferring) {
        trackTransfer();
        _scope->calls().add(callbloc::OnAttendedCallTransferCallEvent{_callId, _pending->party});
    }
    endTransferChoice(transferring);
}

void AddOrTransferFace::cancelTransfer() {
    if (!_pending)
        return;
    _pending.reset();
    Q_EMIT stateChanged();
}

void AddOrTransferFace::colleaguesScrolled(qreal offset, qreal maxExtent) {
    if (_directory && reached(offset, maxExtent, 0.8))
        _directory->loadMoreColleagues();
}

// One request per pause: scrolling again within 200 ms restarts the wait.
void AddOrTransferFace::contactsScrolled(qreal offset, qreal maxExtent) {
    if (!_directory || !_waits || !reached(offset, maxExtent, 0.7))
        return;
    _waits->run(kContactsWait, kContactsWaitTime, [this] {
        if (_directory)
            _directory->loadMoreContacts();
    });
}

}  // namespace vennari::dial
