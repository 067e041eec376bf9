#include "app/features/dial/presentation/call_contact_face.h"

#include <QColor>
#include <QQmlEngine>
#include <algorithm>
#include <cctype>

#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/utils/contact_color.h"

namespace vennari::dial {

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// A text entry of a JSON map: absent when missing or not a text.
std::optional<std::string> textEntry(const Json& map, const char* key) {
    if (!map.is_object() || !map.contains(key) || !map[key].is_string())
        return std::nullopt;
    return map[key].get<std::string>();
}

bool answeredBy(const callbloc::CallState& state) {
    return state.call && (state.call->isEstablished || state.call->isConfirmed ||
                          state.callState == sip::CallStateEnum::CONFIRMED);
}

}  // namespace

CallContactFace::CallContactFace(QObject* parent)
    : ScopedFace(parent), _numbers({"number", "label", "flag"}) {}

CallContactFace::~CallContactFace() {
    _states.cancel();
}

void CallContactFace::build(CallScope& scope) {
    _contacts = engineScope<ContactsScope>();
    const auto& state = scope.calls().state();
    if (!state.call || state.participants.empty())
        return;
    _callId = state.call->id;
    _cdrCallId = state.call->cdrCallId;
    _party = state.participants.front();
    _contact = scope.storedContact(_party);
    if (_contact)
        _numbers.setRows(contacts::phoneRows(*_contact));
    _answered = answeredBy(state);
    _states = scope.calls().listen([this](const callbloc::CallState& next) { follow(next); });
}

void CallContactFace::follow(const callbloc::CallState& state) {
    if (!state.call || state.call->id != _callId)
        return;
    bool changed = false;
    if (!state.call->cdrCallId.empty() && state.call->cdrCallId != _cdrCallId) {
        _cdrCallId = state.call->cdrCallId;
        changed = true;
    }
    const bool answered = answeredBy(state);
    if (answered != _answered) {
        _answered = answered;
        changed = true;
    }
    if (changed)
        Q_EMIT stateChanged();
}

QString CallContactFace::initials() const {
    return _contact ? contacts::initialsOf(_contact->firstName.value_or(""),
                                           _contact->lastName.value_or(""))
                    : QString();
}

QString CallContactFace::tint() const {
    if (!_contact)
        return {};
    return QColor::fromRgba(ContactColor::getContactColor(_contact->deeplinkUrl.value_or(""),
                                                          _contact->entity.value_or("")))
        .name(QColor::HexArgb);
}

QString CallContactFace::name() const {
    return _contact ? text(contacts::titledName(*_contact)) : QString();
}

QString CallContactFace::entityLine() const {
    return _contact ? text(contacts::entityLine(*_contact)) : QString();
}

QString CallContactFace::companyLine() const {
    return _contact ? text(contacts::companyLine(*_contact)) : QString();
}

QStringList CallContactFace::emails() const {
    QStringList out;
    if (_contact)
        for (const auto& email : contacts::emailsOf(*_contact))
            out.push_back(text(email));
    return out;
}

QString CallContactFace::address() const {
    return _contact ? text(contacts::addressText(*_contact)) : QString();
}

bool CallContactFace::restricted() const {
    return !_contacts || _contacts->crmRestricted();
}

bool CallContactFace::crmBarShown() const {
    return _contact && _contacts && !_contacts->crmPlanRestricted();
}

std::string CallContactFace::crmLink() const {
    // The first of the three that is there ends the search, even when it is empty.
    std::optional<std::string> link;
    if (_contact && _contact->deeplinkUrl)
        link = _contact->deeplinkUrl;
    if (!link)
        link = textEntry(_party, "deeplinkUrl");
    if (!link && _party.is_object() && _party.contains("data"))
        link = textEntry(_party["data"], "deeplinkUrl");
    return openableDeeplink(link).value_or("");
}

bool CallContactFace::openInCrmEnabled() const {
    return crmBarShown() && !restricted() && !crmLink().empty();
}

bool CallContactFace::syncEnabled() const {
    return crmBarShown() && !restricted() && _answered;
}

void CallContactFace::openInCrm() {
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
    std::string entity = _contact->entity.value_or("");
    if (!_contact->entity)
        entity = textEntry(_party, "entity").value_or("");
    std::string lowered = link;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only a Bullhorn record goes through the browser extension.
    _contacts->openCrmRecord(
        {link, entity, _contact->firstName.value_or(""), _contact->lastName.value_or("")},
        lowered.find("bullhorn") != std::string::npos);
}

void CallContactFace::copyNumber(const QString& key) {
    if (const auto* row = _numbers.find(key); row && _contacts)
        _contacts->copyNumber(row->value(QStringLiteral("number")).toString());
}

bool CallContactFace::syncContact() {
    if (!crmBarShown())
        return false;
    DefaultContactRequest request;
    request.phoneNumber = textEntry(_party, "number").value_or("");
    if (_party.is_object() && _party.contains("data"))
        request.contactId = textEntry(_party["data"], "contactId").value_or("");
    request.cdrCallId = _cdrCallId;
    return _contacts->syncCallContact(restricted(), _answered, request);
}

}  // namespace vennari::dial
