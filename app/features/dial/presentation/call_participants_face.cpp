/*
 * Lists the parties of the current call and supplies a CRM link and record for the first of them.
 * Direction and context line are read once in build from the call that is up then, while followed
 * replaces _party and the rows together from the state it is given. The CRM getters work from
 * _party when asked, so they match the latest state followed has taken in.
 */
#include "app/features/dial/presentation/call_participants_face.h"

#include <QQmlEngine>
#include <optional>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/presentation/call_face_support.h"
#include "app/models/participant.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::dial {

using call_face_support::partyDeeplink;
using call_face_support::q;
using call_face_support::textEntry;

namespace {

// The call's own parties, else those the call state holder keeps for the shown call.
const std::vector<Json>& partiesOf(const callbloc::CallState& state) {
    if (state.call && !state.call->participants.empty())
        return state.call->participants;
    return state.participants;
}

std::vector<RowListModel::Row> partyRows(const std::vector<Json>& parties) {
    std::vector<RowListModel::Row> rows;
    for (size_t i = 0; i < parties.size(); ++i) {
        // Skipped entries keep their place in the count: for an object, a text and an object, the
        // keys are 0 and 2.
        if (!parties[i].is_object())
            continue;
        const auto p = Participant::fromJson(parties[i]);
        std::string number = p.formattedPhoneNumber;
        if (number.empty())
            number = PhoneNumberFormatter::formatPhoneNumber(
                textEntry(parties[i], "number").value_or(""));
        std::string name = ascii::trim(p.fullName());
        RowListModel::Row row;
        row["key"] = QString::number(i);
        row["name"] = q(name.empty() ? number : name);
        // A nameless party shows its number as the name, so this field is left blank rather than
        // repeating it.
        row["number"] = name.empty() ? QString() : q(number);
        const auto letters = p.initials();
        row["initials"] = letters && !letters->empty() ? q(*letters) : QStringLiteral("#");
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

CallParticipantsFace::CallParticipantsFace(QObject* parent)
    : CallCrmBarFace(parent), _rows({"name", "number", "initials"}) {}

void CallParticipantsFace::build(CallScope& scope) {
    _contacts = engineScope<ContactsScope>();
    const auto& state = scope.calls().state();
    if (!state.call)
        return;
    // A queue name wins over a campaign name when the call has both.
    _incoming = state.call->isIncoming();
    if (!state.call->queueName.empty())
        _context = state.call->queueName;
    else if (state.call->campaignName)
        _context = *state.call->campaignName;
    followCall(scope);
    // Fills the rows from the call already up, without waiting for a change.
    followed(state);
}

void CallParticipantsFace::followed(const callbloc::CallState& state, bool) {
    const auto& parties = partiesOf(state);
    // With no parties an empty object stands in, so the link and the record's fields read as empty
    // text.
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
    return q(_context);
}

std::string CallParticipantsFace::crmLink() const {
    // A link for which openableDeeplink gives nothing counts as none, which also keeps
    // openInCrmEnabled false.
    return openableDeeplink(partyDeeplink(_party)).value_or("");
}

bool CallParticipantsFace::openInCrmEnabled() const {
    return crmBarShown() && !restricted() && _answered && !crmLink().empty();
}

CrmRecord CallParticipantsFace::crmRecord() const {
    // Filled by position, so the order here must match CrmRecord's fields.
    return {crmLink(), textEntry(_party, "entity").value_or(""),
            textEntry(_party, "firstName").value_or(""),
            textEntry(_party, "lastName").value_or("")};
}

}  // namespace vennari::dial
