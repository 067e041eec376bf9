#include "app/features/dial/presentation/call_participants_face.h"

#include <QQmlEngine>
#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/models/participant.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::dial {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

std::optional<std::string> partyText(const Json& map, const char* key) {
    if (!map.is_object() || !map.contains(key) || !map[key].is_string())
        return std::nullopt;
    return map[key].get<std::string>();
}

bool partiesAnswered(const callbloc::CallState& state) {
    return state.call && (state.call->isEstablished || state.call->isConfirmed ||
                          state.callState == sip::CallStateEnum::CONFIRMED);
}

// The call's own parties, else those the call state holder keeps for the shown call.
const std::vector<Json>& partiesOf(const callbloc::CallState& state) {
    if (state.call && !state.call->participants.empty())
        return state.call->participants;
    return state.participants;
}

std::vector<RowListModel::Row> partyRows(const std::vector<Json>& parties) {
    std::vector<RowListModel::Row> rows;
    for (size_t i = 0; i < parties.size(); ++i) {
        if (!parties[i].is_object())
            continue;
        const auto p = Participant::fromJson(parties[i]);
        std::string number = p.formattedPhoneNumber;
        if (number.empty())
            number = PhoneNumberFormatter::formatPhoneNumber(
                partyText(parties[i], "number").value_or(""));
        std::string name = ascii::trim(p.fullName());
        RowListModel::Row row;
        row["key"] = QString::number(i);
        row["name"] = qs(name.empty() ? number : name);
        row["number"] = name.empty() ? QString() : qs(number);
        const auto letters = p.initials();
        row["initials"] = letters && !letters->empty() ? qs(*letters) : QStringLiteral("#");
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

CallParticipantsFace::CallParticipantsFace(QObject* parent)
    : ScopedFace(parent), _rows({"name", "number", "initials"}) {}

CallParticipantsFace::~CallParticipantsFace() {
    _states.cancel();
}

void CallParticipantsFace::build(CallScope& scope) {
    _contacts = engineScope<ContactsScope>();
    const auto& state = scope.calls().state();
    if (!state.call)
        return;
    _callId = state.call->id;
    _incoming = state.call->isIncoming();
    if (!state.call->queueName.empty())
        _context = state.call->queueName;
    else if (state.call->campaignName)
        _context = *state.call->campaignName;
    follow(state);
    _states = scope.calls().listen([this](const callbloc::CallState& next) { follow(next); });
}

void CallParticipantsFace::follow(const callbloc::CallState& state) {
    if (!state.call || state.call->id != _callId)
        return;
    if (!state.call->cdrCallId.empty())
        _cdrCallId = state.call->cdrCallId;
    _answered = partiesAnswered(state);
    const auto& parties = partiesOf(state);
    _party = parties.empty() ? Json::object() : parties.front();
    _rows.setRows(partyRows(parties));
    Q_EMIT stateChanged();
}

QString CallParticipantsFace::directionLine() const {
    if (_callId.empty())
        return {};
    return _incoming ? QStringLiteral("INBOUND CALL") : QStringLiteral("OUTBOUND CALL");
}

QString CallParticipantsFace::contextLine() const {
    return qs(_context);
}

bool CallParticipantsFace::restricted() const {
    return !_contacts || _contacts->crmRestricted();
}

bool CallParticipantsFace::crmBarShown() const {
    return loaded() && _contacts && !_contacts->crmPlanRestricted();
}

std::string CallParticipantsFace::crmLink() const {
    // The first of the two that is there ends the search, even when it is empty.
    auto link = partyText(_party, "deeplinkUrl");
    if (!link && _party.is_object() && _party.contains("data"))
        link = partyText(_party["data"], "deeplinkUrl");
    return openableDeeplink(link).value_or("");
}

bool CallParticipantsFace::openInCrmEnabled() const {
    return crmBarShown() && !restricted() && _answered && !crmLink().empty();
}

bool CallParticipantsFace::syncEnabled() const {
    return crmBarShown() && !restricted() && _answered;
}

void CallParticipantsFace::openInCrm() {
    if (!crmBarShown())
        return;
    if (restricted()) {
        _contacts->toast("This feature is not enabled in user or company settings");
        return;
    }
    if (!_answered) {
        _contacts->toast("Please wait for call to be answered before opening in CRM");
        return;
    }
    const std::string link = crmLink();
    if (link.empty()) {
        _contacts->toast("Looking up contact in CRM...");
        return;
    }
    std::string lowered = link;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only a Bullhorn record goes through the browser extension.
    _contacts->openCrmRecord(
        {link, partyText(_party, "entity").value_or(""),
         partyText(_party, "firstName").value_or(""), partyText(_party, "lastName").value_or("")},
        lowered.find("bullhorn") != std::string::npos);
}

bool CallParticipantsFace::syncContact() {
    if (!crmBarShown())
        return false;
    DefaultContactRequest request;
    request.phoneNumber = partyText(_party, "number").value_or("");
    if (_party.is_object() && _party.contains("data"))
        request.contactId = partyText(_party["data"], "contactId").value_or("");
    request.cdrCallId = _cdrCallId;
    return _contacts->syncCallContact(restricted(), _answered, request);
}

}  // namespace vennari::dial
