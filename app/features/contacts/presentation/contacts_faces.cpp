#include "app/features/contacts/presentation/contacts_faces.h"

#include <QColor>
#include <QPointer>
#include <QQmlEngine>
#include <algorithm>
#include <chrono>
#include <utility>

#include "app/app_storage/app_storage.h"
#include "app/components/row_list_model.h"
#include "app/core/state/run_detached.h"
#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/loggers/app_logger.h"
#include "app/services/lifecycle_events.h"
#include "app/utils/ascii_text.h"
#include "app/utils/contact_color.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

using namespace std::chrono_literals;

namespace {

constexpr auto kSearchDelay = 1200ms;
constexpr auto kLoadMoreDelay = 200ms;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string identity(const void* object) {
    return std::to_string(reinterpret_cast<quintptr>(object));
}
QList<QByteArray> contactRoles() {
    return {"accessibleName",  "initials",      "tint",           "name",
            "detail",          "callEnabled",   "messageEnabled", "insightsShown",
            "insightsEnabled", "insightsMuted", "insightsLabel"};
}
QList<QByteArray> colleagueRoles() {
    return {"initials", "presence", "presenceText", "name", "detail", "hasDetail", "showActions"};
}

}  // namespace

void ContactsFace::complete() {
    _scope = engineScope<ContactsScope>();
    if (_scope) {
        _waits = std::make_unique<Debouncer>(_scope->clock());
        build(*_scope);
    }
}

// --- The page --------------------------------------------------------------------------

ContactsTabsFace::~ContactsTabsFace() {
    _waits.reset();
}

void ContactsTabsFace::build(ContactsScope& scope) {
    auto& holders = scope.holders();
    _contacts = holders.contacts.listen([this](const ContactState&) { Q_EMIT stateChanged(); });
    _teammates = holders.teammates.listen([this](const TeammateState&) { Q_EMIT stateChanged(); });
    holders.contacts.add(LoadEvent{});
    holders.teammates.add(LoadTeammates{});
}

bool ContactsTabsFace::filtersActive() const {
    if (!_scope)
        return false;
    return _current == 0 ? _scope->holders().contacts.hasActiveFilters()
                         : _scope->holders().teammates.hasActiveFilters();
}

QString ContactsTabsFace::searchHint() const {
    if (filtersActive())
        return QStringLiteral("Please reset filters");
    return _current == 0 ? QStringLiteral("Search by number or contact")
                         : QStringLiteral("Search by name or number");
}

void ContactsTabsFace::select(int index) {
    if (index < 0 || index > 1)
        return;
    _current = index;
    if (_scope && index == 1)
        _scope->holders().teammates.add(LoadTeammates{});
    Q_EMIT stateChanged();
}

void ContactsTabsFace::search(const QString& text) {
    _searchText = text;
    Q_EMIT stateChanged();
    if (!_scope)
        return;
    // The tab is read when the wait ends: the text searches the tab shown then.
    _waits->run(kSearchWait, kSearchDelay, [this] {
        const std::string query = ascii::trim(_searchText.toStdString());
        auto& holders = _scope->holders();
        if (_current != 0) {
            _scope->track("Search Contact", "colleaguesTabSearch");
            holders.teammates.add(OnSearchTeammates{query});
        } else {
            _scope->track("Search Contact", "contactListTab");
            holders.contacts.add(SearchEvent{query});
        }
    });
}

void ContactsTabsFace::resetFilters() {
    _searchText.clear();
    Q_EMIT stateChanged();
    if (!_scope)
        return;
    // The whole list comes back at once; a pending search of the old text is dropped.
    _waits->cancel(kSearchWait);
    if (_current == 0)
        _scope->holders().contacts.add(LoadEvent{});
    else
        _scope->holders().teammates.add(LoadTeammates{});
}

bool ContactsTabsFace::canShare() const {
    if (!_scope || _current != 0)
        return false;
    const auto& hooks = _scope->hooks();
    return hooks.openShare && hooks.sharingAllowed && hooks.sharingAllowed();
}

bool ContactsTabsFace::canAdd() const {
    return _scope && _current == 0 && _scope->canPush();
}

void ContactsTabsFace::addContact() {
    if (canAdd())
        _scope->openContactForm({"contactsPage", std::nullopt, std::nullopt});
}

bool ContactsTabsFace::canImport() const {
    return _scope && _current == 0 && _scope->canImport();
}

void ContactsTabsFace::importContacts() {
    if (canImport())
        _scope->openImport();
}

void ContactsTabsFace::share() {
    if (!canShare())
        return;
    std::vector<Contact> own;
    for (const auto& contact : _scope->holders().contacts.allContacts())
        if (contact.isPrivate())
            own.push_back(contact);
    _scope->hooks().openShare(own);
}

bool ContactsTabsFace::canFilter() const {
    return _scope && _scope->canFilter();
}

void ContactsTabsFace::openFilter() {
    if (_scope)
        _scope->openFilter(_current);
}

// --- The contact list ------------------------------------------------------------------

ContactListFace::ContactListFace(QObject* parent) : ContactsFace(parent), _model(contactRoles()) {}

ContactListFace::~ContactListFace() {
    _waits.reset();
    if (_scope)
        Log::d("ContactsTab DISPOSED -> " + identity(this));
}

void ContactListFace::build(ContactsScope& scope) {
    Log::d("ContactsTab CREATED -> " + identity(this));
    auto& bloc = scope.holders().contacts;
    // The stream does not replay: the list shows once the holder delivers after this point.
    _list = bloc.contactStream().listen([this](const std::vector<Contact>& list) { show(list); });
    _loading = bloc.loadingStream().listen([this](bool) { Q_EMIT stateChanged(); });
    _state = bloc.listen([this](const ContactState&) { Q_EMIT stateChanged(); });
    if (!scope.contactsSynced())
        bloc.add(StartSyncEvent{});
}

void ContactListFace::show(const std::vector<Contact>& contacts) {
    _delivered = true;
    _contacts = contacts;
    contacts::ContactRights rights;
    rights.smsAllowed = _scope->smsAllowed();
    rights.assistantEnabled = _scope->assistantEnabled();
    rights.canCall = _scope->canCall();
    rights.canMessage = _scope->canMessage();
    rights.canInsights = _scope->canOpenAssistant();
    std::vector<RowListModel::Row> rows;
    rows.reserve(contacts.size());
    for (const auto& contact : contacts)
        rows.push_back(contacts::contactRow(contact, rights));
    _model.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

ListStatus::Value ContactListFace::status() const {
    if (!_scope)
        return ListStatus::Empty;
    const auto& bloc = _scope->holders().contacts;
    if (!_delivered || bloc.isLoading() || (_model.count() == 0 && bloc.isFirstSyncRunning()))
        return ListStatus::Loading;
    return _model.count() == 0 ? ListStatus::Empty : ListStatus::List;
}

bool ContactListFace::showReset() const {
    return _scope && _scope->holders().contacts.hasActiveFilters();
}

void ContactListFace::scrolled(double position, double extent) {
    if (!_scope || extent <= 0 || position < 0.7 * extent)
        return;
    _waits->run(kLoadMoreWait, kLoadMoreDelay,
                [this] { _scope->holders().contacts.add(LoadMoreEvent{}); });
}

void ContactListFace::openInsights(const QString& key) {
    if (!_scope)
        return;
    const std::string id = key.toStdString();
    for (const auto& contact : _contacts)
        if (contact.id == id) {
            if (!_scope->assistantEnabled()) {
                _scope->trackAssistant(contact.id, "RE Vuvoruzov Engaged - Not Enabled",
                                       "contactListTab");
                Q_EMIT assistantDisabled();
                return;
            }
            _scope->trackAssistant(contact.id, "RE Vuvoruzov Opened From Contact",
                                   "contactListTab");
            const auto& numbers = contact.phoneNumbers;
            _scope->openAssistant(contact.id, numbers.empty() ? std::string() : numbers.front());
            return;
        }
}

void ContactListFace::open(const QString& key) {
    if (!_scope)
        return;
    const auto now = _scope->clock().monotonic();
    // Counted in whole seconds: a tap under 2 s after the last accepted one is ignored, and
    // does not move that time.
    if (_lastOpen && std::chrono::duration_cast<std::chrono::seconds>(now - *_lastOpen) < 2s)
        return;
    _lastOpen = now;
    if (const auto* contact = find(key))
        _scope->go("/contacts/contacts-details",
                   nlohmann::ordered_json{{"contact-details", contact->toJson()}});
}

const Contact* ContactListFace::find(const QString& key) const {
    const std::string id = key.toStdString();
    for (const auto& contact : _contacts)
        if (contact.id == id)
            return &contact;
    return nullptr;
}

void ContactListFace::call(const QString& key) {
    const auto* contact = _scope ? find(key) : nullptr;
    if (!contact)
        return;
    _scope->track("Initiate Call", "contactListTab");
    try {
        if (auto party = contacts::contactCallParty(*contact))
            _scope->call(*party);
    } catch (const std::exception& error) {
        Log::d(std::string("Error making call: ") + error.what());
    }
}

void ContactListFace::message(const QString& key) {
    const auto* contact = _scope ? find(key) : nullptr;
    if (!contact)
        return;
    _scope->track("Send Message", "contactListTab");
    // The segment is offered only while SMS is allowed; a stale tap does nothing.
    if (!_scope->smsAllowed())
        return;
    if (auto target = contacts::contactConversation(*contact))
        _scope->openConversation(*target);
}

// --- The colleagues list ---------------------------------------------------------------

ColleagueListFace::ColleagueListFace(QObject* parent)
    : ContactsFace(parent), _model(colleagueRoles()) {}

ColleagueListFace::~ColleagueListFace() {
    _waits.reset();
}

void ColleagueListFace::build(ContactsScope& scope) {
    auto& bloc = scope.holders().teammates;
    _state = bloc.listen([this](const TeammateState& state) { show(state); });
    show(bloc.state());
    if (bloc.state().kind == TeammateStateKind::initial)
        bloc.add(LoadTeammates{});
    // Presence may have changed unseen while the application was in the background.
    if (auto* lifecycle = scope.hooks().lifecycle)
        _lifecycle = lifecycle->listen(
            [this] {
                if (!std::exchange(_wasInBackground, false))
                    return;
                if (_tabShown)
                    refreshPresence();
            },
            [this] { _wasInBackground = true; });
}

void ColleagueListFace::refreshPresence() {
    auto& bloc = _scope->holders().teammates;
    std::vector<teammates::Teammate> known = bloc.allTeammates();
    if (bloc.state().kind == TeammateStateKind::loaded)
        for (const auto& shown : bloc.state().teammates) {
            const auto same = std::find_if(known.begin(), known.end(),
                                           [&](const auto& mate) { return mate.id == shown.id; });
            if (same != known.end())
                *same = shown;
            else
                known.push_back(shown);
        }
    if (!known.empty())
        bloc.add(TeammatePresenceBackgroundRequest{std::move(known)});
}

void ColleagueListFace::show(const TeammateState& state) {
    switch (state.kind) {
        case TeammateStateKind::error:
            _status = ListStatus::Error;
            break;
        case TeammateStateKind::loaded: {
            const std::string own = _scope->ownUserId();
            std::vector<RowListModel::Row> rows;
            rows.reserve(state.teammates.size());
            for (const auto& teammate : state.teammates)
                rows.push_back(contacts::colleagueRow(teammate, own, _scope->canCall()));
            _model.setRows(std::move(rows));
            _teammates = state.teammates;
            _emptyText = contacts::noColleaguesText(state.searchQuery.value_or(""));
            _status = state.teammates.empty() ? ListStatus::Empty : ListStatus::List;
            break;
        }
        default:
            _status = ListStatus::Loading;
    }
    Q_EMIT stateChanged();
}

bool ColleagueListFace::showReset() const {
    return _scope && _scope->holders().teammates.hasActiveFilters();
}

void ColleagueListFace::retry() {
    if (_scope)
        _scope->holders().teammates.add(LoadTeammates{});
}

void ColleagueListFace::refresh() {
    if (_scope)
        _scope->holders().teammates.add(RefreshTeammates{});
}

void ColleagueListFace::scrolled(double position, double extent) {
    if (!_scope || extent <= 0 || position < 0.8 * extent)
        return;
    _waits->run(kLoadMoreWait, kLoadMoreDelay,
                [this] { _scope->holders().teammates.add(LoadMoreTeammates{}); });
}

const teammates::Teammate* ColleagueListFace::find(const QString& key) const {
    const std::string id = key.toStdString();
    for (const auto& teammate : _teammates)
        if (teammate.id == id)
            return &teammate;
    return nullptr;
}

void ColleagueListFace::open(const QString& key) {
    if (const auto* teammate = _scope ? find(key) : nullptr)
        _scope->go("/contacts/teammate-details",
                   nlohmann::ordered_json{{"teammate-details", teammate->toJson()}});
}

void ColleagueListFace::call(const QString& key) {
    const auto* teammate = _scope ? find(key) : nullptr;
    if (!teammate)
        return;
    _scope->track("Initiate Call", "colleaguesTab");
    try {
        if (auto party = contacts::colleagueCallParty(*teammate))
            _scope->call(*party);
    } catch (const std::exception& error) {
        Log::d(std::string("Error making call: ") + error.what());
    }
}

void ColleagueListFace::callVoicemail(const QString& key) {
    const auto* teammate = _scope ? find(key) : nullptr;
    if (!teammate)
        return;
    _scope->track("Initiate Call", "colleaguesTab", {{"callType", "voicemail"}});
    try {
        if (auto party = contacts::colleagueVoicemailParty(*teammate))
            _scope->call(*party);
    } catch (const std::exception& error) {
        Log::d(std::string("Error calling voicemail: ") + error.what());
    }
}

// --- Colleague details -----------------------------------------------------------------

TeammateDetailsFace::TeammateDetailsFace(QObject* parent)
    : ContactsFace(parent), _numbers({"number", "label"}) {}

TeammateDetailsFace::~TeammateDetailsFace() {
    _list = Subscription();
    _shown = Subscription();
    if (_detail)
        _detail->close();
}

void TeammateDetailsFace::build(ContactsScope& scope) {
    std::optional<teammates::Teammate> teammate;
    if (_fromCall) {
        if (scope.hooks().callTeammate)
            teammate = scope.hooks().callTeammate();
        if (!teammate)
            return;
        scope.holders().teammates.add(TeammatePresenceRequest{{*teammate}});
    } else {
        const auto extra = scope.routeExtra();
        if (!extra.is_object() || !extra.contains("teammate-details"))
            return;
        try {
            teammate = teammates::Teammate::fromJson(extra["teammate-details"]);
        } catch (const std::exception& error) {
            Log::d(std::string("TeammateDetailsFace: the route carries no colleague: ") +
                   error.what());
            return;
        }
    }
    _detail = std::make_unique<TeammateDetailBloc>();
    _shown = _detail->listen([this](const TeammateDetailState& state) {
        _numbers.setRows(state.teammate ? contacts::teammateNumberRows(*state.teammate)
                                        : std::vector<RowListModel::Row>{});
        Q_EMIT stateChanged();
    });
    _detail->add(TeammateDetailLoadedEvent{*teammate});
    // Presence and contact data on screen follow the colleague list.
    _list = scope.holders().teammates.listen([this](const TeammateState& state) {
        if (state.kind != TeammateStateKind::loaded)
            return;
        if (auto fresher = _detail->refreshFrom(state.teammates))
            _detail->add(std::move(*fresher));
    });
}

const teammates::Teammate* TeammateDetailsFace::shown() const {
    if (!_detail || !_detail->state().teammate)
        return nullptr;
    return &*_detail->state().teammate;
}

bool TeammateDetailsFace::loaded() const {
    return shown() != nullptr;
}

QString TeammateDetailsFace::initials() const {
    return shown() ? contacts::detailInitials(*shown()) : QString();
}

QString TeammateDetailsFace::name() const {
    return shown() ? q(contacts::teammateName(*shown())) : QString();
}

QString TeammateDetailsFace::role() const {
    if (!shown())
        return {};
    // The in-call panel shows the role as stored; the details screen re-cases it.
    const std::string role = shown()->role.value_or("");
    return q(_fromCall ? ascii::trim(role) : contacts::roleText(role));
}

QString TeammateDetailsFace::presence() const {
    return shown() ? contacts::presenceCode(shown()->presenceStatus) : QString();
}

QString TeammateDetailsFace::presenceText() const {
    return shown() ? contacts::presenceText(shown()->presenceStatus) : QString();
}

QString TeammateDetailsFace::directNumber() const {
    if (!shown() || !shown()->defaultPhoneNumber || shown()->defaultPhoneNumber->number.empty())
        return {};
    return q(PhoneNumberFormatter::formatPhoneNumber(shown()->defaultPhoneNumber->number));
}

QString TeammateDetailsFace::extension() const {
    return shown() ? q(shown()->extension.value_or("")) : QString();
}

QString TeammateDetailsFace::email() const {
    return shown() ? q(shown()->email.value_or("")) : QString();
}

void TeammateDetailsFace::back() {
    if (_scope)
        _scope->back();
}

bool TeammateDetailsFace::own() const {
    const std::string me = _scope ? _scope->ownUserId() : std::string();
    return shown() && !me.empty() && shown()->id == me;
}

bool TeammateDetailsFace::callEnabled() const {
    return _scope && _scope->canCall() && shown() && contacts::colleagueCallable(*shown(), own());
}

bool TeammateDetailsFace::voicemailEnabled() const {
    return _scope && _scope->canCall() && shown() &&
           contacts::colleagueVoicemailable(*shown(), own());
}

bool TeammateDetailsFace::numbersCallable() const {
    return _scope && _scope->canCall() && shown() && !own();
}

void TeammateDetailsFace::callWith(const std::function<std::optional<Json>()>& party,
                                   const char* failure, const nlohmann::ordered_json& properties) {
    if (!shown())
        return;
    _scope->track("Initiate Call", "colleaguesTab", properties);
    try {
        if (auto built = party())
            _scope->call(*built);
    } catch (const std::exception& error) {
        Log::d(std::string(failure) + error.what());
    }
}

void TeammateDetailsFace::call() {
    if (!callEnabled())
        return;
    const auto mate = *shown();
    callWith([mate] { return contacts::colleagueDetailsCallParty(mate); }, "Error making call: ");
}

void TeammateDetailsFace::callVoicemail() {
    if (!voicemailEnabled())
        return;
    const auto mate = *shown();
    callWith([mate] { return contacts::colleagueVoicemailParty(mate); },
             "Error calling voicemail: ", {{"callType", "voicemail"}});
}

void TeammateDetailsFace::callListed(const QString& key) {
    if (!numbersCallable() || !shown()->phoneNumbers)
        return;
    bool ok = false;
    const auto index = size_t(key.toULongLong(&ok));
    if (!ok || index >= shown()->phoneNumbers->size())
        return;
    const auto mate = *shown();
    const std::string number = (*mate.phoneNumbers)[index].number;
    callWith([mate, number] { return contacts::colleagueNumberParty(mate, number); },
             "Error making call: ");
}

void TeammateDetailsFace::callDirect() {
    if (!numbersCallable() || !shown()->defaultPhoneNumber)
        return;
    const auto mate = *shown();
    const std::string number = mate.defaultPhoneNumber->number;
    callWith([mate, number] { return contacts::colleagueNumberParty(mate, number); },
             "Error making call: ");
}

void TeammateDetailsFace::callExtension() {
    if (!numbersCallable() || shown()->extension.value_or("").empty())
        return;
    const auto mate = *shown();
    callWith([mate] { return contacts::colleagueNumberParty(mate, *mate.extension); },
             "Error making call: ");
}

// --- Contact details -------------------------------------------------------------------

ContactDetailsFace::ContactDetailsFace(QObject* parent)
    : ContactsFace(parent), _numbers({"number", "label", "flag"}) {}

void ContactDetailsFace::build(ContactsScope& scope) {
    scope.screen("View Contact Details");
    const auto extra = scope.routeExtra();
    if (!extra.is_object() || !extra.contains("contact-details"))
        return;
    Contact given;
    try {
        given = Contact::fromJson(extra["contact-details"]);
    } catch (const std::exception& error) {
        Log::d(std::string("ContactDetailsFace: the route carries no contact: ") + error.what());
        return;
    }
    // An edit in the contact form lands in the store: show the stored contact again.
    connect(&scope, &ContactsScope::contactChanged, this, [this](const QString& id) {
        if (!_contact || _contact->id != id.toStdString())
            return;
        const auto stored = AppStorage::instance().getContactById(_contact->id);
        if (!stored)
            return;
        show(stored->toContact());
    });
    const bool reference =
        given.phoneNumbers.empty() && (!given.phones || given.phones->empty()) && !given.id.empty();
    if (!reference) {
        show(std::move(given));
        return;
    }
    runDetached(fetch(
        std::move(given)));  // runs on; it checks the face is still there when the answer comes
}

void ContactDetailsFace::show(Contact contact, bool referenceOnly) {
    _referenceOnly = referenceOnly;
    _contact = std::move(contact);
    _numbers.setRows(contacts::phoneRows(*_contact));
    Q_EMIT stateChanged();
}

QCoro::Task<> ContactDetailsFace::fetch(Contact reference) {
    QPointer<ContactDetailsFace> self(this);
    std::optional<Contact> found;
    if (_scope && _scope->canFetchContact()) {
        try {
            auto fetching = _scope->fetchContact(reference.id);
            found = co_await std::move(fetching);
        } catch (const std::exception& error) {
            Log::d(std::string("[ContactDetailBloc] Error fetching contact: ") + error.what());
        }
    }
    if (!self || _contact)
        co_return;  // the page has gone, or the stored contact has been shown meanwhile
    const bool whole = found && !found->id.empty();
    show(whole ? std::move(*found) : std::move(reference), !whole);
}

QString ContactDetailsFace::initials() const {
    return _contact ? contacts::initialsOf(_contact->firstName.value_or(""),
                                           _contact->lastName.value_or(""))
                    : QString();
}

QString ContactDetailsFace::tint() const {
    if (!_contact)
        return {};
    return QColor::fromRgba(ContactColor::getContactColor(_contact->deeplinkUrl.value_or(""),
                                                          _contact->entity.value_or("")))
        .name(QColor::HexArgb);
}

QString ContactDetailsFace::name() const {
    return _contact ? q(contacts::titledName(*_contact)) : QString();
}

QString ContactDetailsFace::entityLine() const {
    return _contact ? q(contacts::entityLine(*_contact)) : QString();
}

QString ContactDetailsFace::companyLine() const {
    return _contact ? q(contacts::companyLine(*_contact)) : QString();
}

QString ContactDetailsFace::creatorLine() const {
    const std::string creator =
        _contact ? ascii::trim(_contact->createdByUserName.value_or("")) : std::string();
    return creator.empty() ? QString() : q("Created by " + creator);
}

QStringList ContactDetailsFace::emails() const {
    QStringList out;
    if (_contact)
        for (const auto& email : contacts::emailsOf(*_contact))
            out.push_back(q(email));
    return out;
}

QString ContactDetailsFace::address() const {
    return _contact ? q(contacts::addressText(*_contact)) : QString();
}

bool ContactDetailsFace::hasCrmLink() const {
    return _scope && !_scope->crmPlanRestricted() && _contact &&
           openableDeeplink(_contact->deeplinkUrl).has_value();
}

void ContactDetailsFace::openInCrm() {
    if (!hasCrmLink())
        return;
    _scope->track("Click Open In CRM", "contactDetails");
    _scope->openInCrm(*_contact);
}

contacts::ContactChangeRights ContactDetailsFace::rights() const {
    // A reference is not the stored contact: an edit would write its few fields over it.
    if (!_scope || !_contact || _referenceOnly)
        return {};
    return contacts::contactChangeRights(*_contact, _scope->changer());
}

bool ContactDetailsFace::canEdit() const {
    if (!rights().edit)
        return false;
    // The product's own contacts are edited in the contact form, CRM ones in their CRM.
    if (!_contact->isCRM())
        return _scope && _scope->canPush();
    return openableDeeplink(_contact->deeplinkUrl).has_value();
}

bool ContactDetailsFace::canDelete() const {
    if (!rights().remove)
        return false;
    return !_contact->isCRM() || openableDeeplink(_contact->deeplinkUrl).has_value();
}

void ContactDetailsFace::copyNumber(const QString& key) {
    if (const auto* row = _numbers.find(key); row && _scope)
        _scope->copyNumber(row->value(QStringLiteral("number")).toString());
}

void ContactDetailsFace::editContact() {
    if (!canEdit())
        return;
    if (!_contact->isCRM()) {
        _scope->openContactForm({"contactItem", *_contact, std::nullopt});
        return;
    }
    if (const auto link = openableDeeplink(_contact->deeplinkUrl))
        _scope->openLink(*link);
}

void ContactDetailsFace::askDelete() {
    if (!canDelete() || _confirmingDelete)
        return;
    _confirmingDelete = true;
    Q_EMIT stateChanged();
}

void ContactDetailsFace::cancelDelete() {
    if (!_confirmingDelete)
        return;
    _confirmingDelete = false;
    Q_EMIT stateChanged();
}

void ContactDetailsFace::confirmDelete() {
    if (!_confirmingDelete)
        return;
    _confirmingDelete = false;
    Q_EMIT stateChanged();
    if (!canDelete())
        return;
    if (_contact->isCRM()) {
        if (const auto link = openableDeeplink(_contact->deeplinkUrl))
            _scope->openLink(*link);
        return;
    }
    _scope->holders().contacts.add(DeleteContactEvent{*_contact});
    _scope->back();
}

void ContactDetailsFace::back() {
    if (_scope)
        _scope->back();
}

bool ContactDetailsFace::callEnabled() const {
    return _scope && _scope->canCall() && _contact && contacts::typedPhoneCount(*_contact) > 0;
}

bool ContactDetailsFace::messageEnabled() const {
    return _scope && _scope->canMessage() && _scope->smsAllowed() && _contact &&
           contacts::typedPhoneCount(*_contact) > 0;
}

bool ContactDetailsFace::assistantShown() const {
    return _scope && _scope->canOpenAssistant();
}

bool ContactDetailsFace::assistantMuted() const {
    return _scope && !_scope->assistantEnabled();
}

bool ContactDetailsFace::assistantEnabled() const {
    return assistantShown() && _contact && contacts::typedPhoneCount(*_contact) > 0;
}

void ContactDetailsFace::assistantTapped() {
    if (!assistantEnabled())
        return;
    if (!_scope->assistantEnabled()) {
        _scope->trackAssistant(_contact->id, "RE Vuvoruzov Engaged - Not Enabled",
                               "contactDetails");
        Q_EMIT assistantDisabled();
        return;
    }
    _scope->trackAssistant(_contact->id, "RE Vuvoruzov Opened From Contact", "contactDetails");
    const auto& numbers = _contact->phoneNumbers;
    _scope->openAssistant(_contact->id, numbers.empty() ? std::string() : numbers.front());
}

bool ContactDetailsFace::numbersCallable() const {
    return _scope && _scope->canCall() && _contact;
}

void ContactDetailsFace::callTapped() {
    if (!callEnabled())
        return;
    if (contacts::typedPhoneCount(*_contact) > 1) {
        _menu = QStringLiteral("call");
        Q_EMIT stateChanged();
        return;
    }
    placeCall(std::nullopt);
}

void ContactDetailsFace::messageTapped() {
    if (!messageEnabled())
        return;
    if (contacts::typedPhoneCount(*_contact) > 1) {
        _menu = QStringLiteral("message");
        Q_EMIT stateChanged();
        return;
    }
    openConversation(0);
}

void ContactDetailsFace::chooseNumber(const QString& key) {
    const QString purpose = _menu;
    closeMenu();
    bool ok = false;
    const auto index = size_t(key.toULongLong(&ok));
    if (!ok || !_contact)
        return;
    if (purpose == QLatin1String("call") && callEnabled())
        placeCall(index);
    else if (purpose == QLatin1String("message") && messageEnabled())
        openConversation(index);
}

void ContactDetailsFace::closeMenu() {
    if (_menu.isEmpty())
        return;
    _menu.clear();
    Q_EMIT stateChanged();
}

void ContactDetailsFace::placeCall(std::optional<size_t> index) {
    _scope->track("Initiate Call", "contactDetails");
    try {
        const auto party = contacts::detailsCallParty(*_contact, index);
        if (!party)
            return;
        // The keypad shows the call; going there leaves the details page too.
        _scope->call(*party);
    } catch (const std::exception& error) {
        Log::d(std::string("Error making call: ") + error.what());
    }
}

void ContactDetailsFace::openConversation(size_t index) {
    _scope->track("Send Message", "contactDetails");
    if (auto target = contacts::detailsConversation(*_contact, index))
        _scope->openConversation(*target);
}

void ContactDetailsFace::callNumber(const QString& key) {
    if (!numbersCallable())
        return;
    bool ok = false;
    const auto index = size_t(key.toULongLong(&ok));
    if (!ok)
        return;
    try {
        if (auto party = contacts::phoneRowParty(*_contact, index))
            _scope->call(*party);
    } catch (const std::exception& error) {
        Log::d(std::string("Error making call: ") + error.what());
    }
}

}  // namespace vennari
