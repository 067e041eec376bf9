// The colleague details and contact details screens.
#include "app/features/contacts/presentation/contacts_faces.h"

#include <QPointer>
#include <QQmlEngine>
#include <algorithm>
#include <chrono>
#include <utility>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/core/state/run_detached.h"
#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/contacts_faces_support.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/loggers/app_logger.h"
#include "app/services/lifecycle_events.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace {
using contacts_faces_support::q;
}  // namespace

// --- Colleague details -----------------------------------------------------------------

TeammateDetailsFace::TeammateDetailsFace(QObject* parent)
    : ScopedFace(parent), _numbers({"number", "label"}) {}

// The subscription's callback dereferences _detail, so it must not fire once that holder is on its
// way out.
TeammateDetailsFace::~TeammateDetailsFace() {
    // The list's updates stop before the details' holder closes.
    _list = Subscription();
}

// The colleague comes from one of two places: the scope's callTeammate hook when _fromCall is set,
// or the route's "teammate-details" object. When neither yields one, build returns before _detail
// owns a bloc; shown() is then null, the texts stay empty and the call methods do nothing.
void TeammateDetailsFace::build(ContactsScope& scope) {
    std::optional<teammates::Teammate> teammate;
    if (_fromCall) {
        if (scope.hooks().callTeammate)
            teammate = scope.hooks().callTeammate();
        if (!teammate)
            return;
        // Only the in-call panel asks for presence here, and for this one colleague; the route
        // branch sends no such request.
        scope.holders().teammates.add(TeammatePresenceRequest{{*teammate}});
    } else {
        const auto extra = scope.routeExtra();
        if (!extra.is_object() || !extra.contains("teammate-details"))
            return;
        try {
            teammate = teammates::Teammate::fromJson(extra["teammate-details"]);
        } catch (const std::exception& error) {
            // Unreadable route data is logged and leaves the page empty; the exception must not
            // escape build.
            Log::d(std::string("TeammateDetailsFace: the route carries no colleague: ") +
                   error.what());
            return;
        }
    }
    _detail.own(std::make_unique<TeammateDetailBloc>(), [this](const TeammateDetailState& state) {
        // The rows are rebuilt from every new detail state before stateChanged goes out, so a
        // binding that rereads on the signal finds the numbers matching the other texts. A state
        // without a colleague clears them.
        _numbers.setRows(state.teammate ? contacts::teammateNumberRows(*state.teammate)
                                        : std::vector<RowListModel::Row>{});
        Q_EMIT stateChanged();
    });
    // Both branches above have returned when there is no colleague, so the optional holds a value
    // here.
    _detail->add(TeammateDetailLoadedEvent{*teammate});
    // Presence and contact data on screen follow the colleague list.
    _list = scope.holders().teammates.listen([this](const TeammateState& state) {
        // Other kinds of list state are skipped, so the details on screen stay as they are until a
        // loaded list arrives.
        if (state.kind != TeammateStateKind::loaded)
            return;
        // refreshFrom yields an event only when it has something to apply; without one the details
        // bloc is left alone.
        if (auto fresher = _detail->refreshFrom(state.teammates))
            _detail->add(std::move(*fresher));
    });
}

// The pointer leads into the bloc's current state. Use it at once and don't keep it across an
// added event; the call methods copy the colleague before they build their party function for the
// same reason.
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
    // A default number that is present but has no digits stored counts as no direct number.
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

// An unknown user id never matches, so without one nobody is treated as oneself and
// numbersCallable stays open for every colleague.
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

// Guards the single numbers (listed, direct, extension). Unlike callEnabled it does not consult
// colleagueCallable: the right to call, a shown colleague and that colleague not being the user
// are enough.
bool TeammateDetailsFace::numbersCallable() const {
    return _scope && _scope->canCall() && shown() && !own();
}

// Common end of all the call methods. It uses _scope without a check, so a caller must first have
// passed callEnabled, voicemailEnabled or numbersCallable, which are false without a scope.
void TeammateDetailsFace::callWith(const std::function<std::optional<Json>()>& party,
                                   const char* failure, const nlohmann::ordered_json& properties) {
    if (!shown())
        return;
    _scope->initiateCall("colleaguesTab", party, failure, properties);
}

void TeammateDetailsFace::call() {
    if (!callEnabled())
        return;
    // The lambda captures its own copy, so the party still describes the tapped colleague if the
    // bloc's state changes before the function runs.
    const auto mate = *shown();
    callWith([mate] { return contacts::colleagueDetailsCallParty(mate); }, "Error making call: ");
}

// Works like call(), but with its own enabling rule and party, and it is the one call here that
// passes extra properties.
void TeammateDetailsFace::callVoicemail() {
    if (!voicemailEnabled())
        return;
    const auto mate = *shown();
    callWith([mate] { return contacts::colleagueVoicemailParty(mate); },
             "Error calling voicemail: ", {{"callType", "voicemail"}});
}

// The row key is read as a decimal index into phoneNumbers. With two numbers, "0" and "1" call
// them, while "2" or "abc" does nothing.
void TeammateDetailsFace::callListed(const QString& key) {
    if (!numbersCallable() || !shown()->phoneNumbers)
        return;
    bool ok = false;
    // toULongLong returns 0 when it cannot parse, so without the ok check a bad key would call the
    // first number.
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
    // A missing extension and an empty one are treated alike; past this line the lambda can
    // dereference mate.extension.
    if (!numbersCallable() || shown()->extension.value_or("").empty())
        return;
    const auto mate = *shown();
    callWith([mate] { return contacts::colleagueNumberParty(mate, *mate.extension); },
             "Error making call: ");
}

// --- Contact details -------------------------------------------------------------------

ContactDetailsFace::ContactDetailsFace(QObject* parent) : ScopedFace(parent) {}

void ContactDetailsFace::build(ContactsScope& scope) {
    // Runs before the route is checked, so it also happens for a page that ends up without a
    // contact.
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
        // Changes to other contacts are ignored, and so is any change while no contact is shown
        // yet.
        if (!contact() || contact()->id != id.toStdString())
            return;
        // The card is filled from the store again rather than from the signal, which carries just
        // the id. If the store has no such contact, the present card stays.
        const auto stored = AppStorage::instance().getContactById(contact()->id);
        if (!stored)
            return;
        show(stored->toContact());
    });
    // The shown contact was merged into another and deleted: the one that remains is shown,
    // not a contact that is no longer there.
    connect(&scope, &ContactsScope::contactMerged, this,
            [this](const QString& gone, const QString& kept) {
                if (!contact() || contact()->id != gone.toStdString())
                    return;
                // If the remaining contact is not in the store, the card keeps showing the old one
                // rather than going empty.
                if (const auto stored = AppStorage::instance().getContactById(kept.toStdString()))
                    show(stored->toContact());
            });
    // A contact with an id but no number in either list is taken as a mere reference and fetched.
    // For example, an id alone is fetched; an id with one phone number is shown as given; a
    // contact with neither id nor numbers is also shown as given, since there is nothing to fetch
    // it by.
    const bool reference =
        given.phoneNumbers.empty() && (!given.phones || given.phones->empty()) && !given.id.empty();
    if (!reference) {
        show(std::move(given));
        return;
    }
    runDetached(fetch(
        std::move(given)));  // runs on; it checks the face is still there when the answer comes
}

// The card and its _referenceOnly flag change together here, before the signal, so that rights()
// reread on stateChanged judges the new contact and not the previous one.
void ContactDetailsFace::show(Contact contact, bool referenceOnly) {
    _referenceOnly = referenceOnly;
    _card.show(std::move(contact));
    Q_EMIT stateChanged();
}

// Looks up the whole contact and falls back to the reference itself when fetching is not allowed,
// fails or finds nothing. The reference is taken by value because the coroutine outlives the
// variable build passed in.
QCoro::Task<> ContactDetailsFace::fetch(Contact reference) {
    QPointer<ContactDetailsFace> self(this);
    std::optional<Contact> found;
    if (_scope && _scope->canFetchContact()) {
        try {
            auto fetching = _scope->fetchContact(reference.id);
            found = co_await std::move(fetching);
        } catch (const std::exception& error) {
            // A failed fetch is only logged; found stays empty and the code below shows the
            // reference.
            Log::d(std::string("[ContactDetailBloc] Error fetching contact: ") + error.what());
        }
    }
    // self is tested first because contact() reads the face, which may have been destroyed during
    // the wait.
    if (!self || contact())
        co_return;  // the page has gone, or the stored contact has been shown meanwhile
    // An answer with an empty id counts as not found. The reference is then shown with
    // referenceOnly true, which keeps rights() from granting changes.
    const bool whole = found && !found->id.empty();
    show(whole ? std::move(*found) : std::move(reference), !whole);
}

QString ContactDetailsFace::creatorLine() const {
    // A creator name of only blanks counts as none, so no bare "Created by" appears.
    const std::string creator =
        contact() ? ascii::trim(contact()->createdByUserName.value_or("")) : std::string();
    return creator.empty() ? QString() : q("Created by " + creator);
}

bool ContactDetailsFace::hasCrmLink() const {
    return _scope && !_scope->crmPlanRestricted() && contact() &&
           openableDeeplink(contact()->deeplinkUrl).has_value();
}

// The condition is asked again on the tap; it also guarantees that _scope and the contact exist
// for the two calls below.
void ContactDetailsFace::openInCrm() {
    if (!hasCrmLink())
        return;
    _scope->track("Click Open In CRM", "contactDetails");
    _scope->openInCrm(*contact());
}

contacts::ContactChangeRights ContactDetailsFace::rights() const {
    // A reference is not the stored contact: an edit would write its few fields over it.
    if (!_scope || !contact() || _referenceOnly)
        return {};
    return contacts::contactChangeRights(*contact(), _scope->changer());
}

bool ContactDetailsFace::canEdit() const {
    if (!rights().edit)
        return false;
    // The product's own contacts are edited in the contact form, CRM ones in their CRM.
    if (!contact()->isCRM())
        return _scope && _scope->canPush();
    return openableDeeplink(contact()->deeplinkUrl).has_value();
}

// A CRM contact can be deleted only through its link, because confirmDelete opens that link
// instead of deleting; a contact of the product's own needs no link.
bool ContactDetailsFace::canDelete() const {
    if (!rights().remove)
        return false;
    return !contact()->isCRM() || openableDeeplink(contact()->deeplinkUrl).has_value();
}

void ContactDetailsFace::copyNumber(const QString& key) {
    // The text copied is the row's formatted number. A key without a row copies nothing.
    if (const auto number = _card.number(key); number && _scope)
        _scope->copyNumber(*number);
}

void ContactDetailsFace::editContact() {
    if (!canEdit())
        return;
    if (!contact()->isCRM()) {
        // The source "contactItem" makes ContactFormFace::resultOf return the saved contact
        // without comparing phone numbers. The saved edit comes back to this page through
        // contactChanged.
        _scope->openContactForm({"contactItem", *contact(), std::nullopt});
        return;
    }
    if (const auto link = openableDeeplink(contact()->deeplinkUrl))
        _scope->openLink(*link);
}

// First of two steps: this only opens the question, and confirmDelete acts on it. Asking again
// while it is open changes nothing and sends no signal.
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
    // The question closes whatever the outcome, before the checks that may return early.
    _confirmingDelete = false;
    Q_EMIT stateChanged();
    // Asked again because the contact or the user's rights may have changed while the question was
    // open.
    if (!canDelete())
        return;
    // For a CRM contact nothing is deleted here and the page stays open; the user goes on in the
    // CRM.
    if (contact()->isCRM()) {
        if (const auto link = openableDeeplink(contact()->deeplinkUrl))
            _scope->openLink(*link);
        return;
    }
    // The event goes to the shared contacts holder, not to this face, and the page leaves without
    // waiting for the result.
    _scope->holders().contacts.add(DeleteContactEvent{*contact()});
    _scope->back();
}

void ContactDetailsFace::back() {
    if (_scope)
        _scope->back();
}

bool ContactDetailsFace::callEnabled() const {
    return _scope && _scope->canCall() && contact() && contacts::typedPhoneCount(*contact()) > 0;
}

// Messaging asks for everything calling does in the way of a contact and numbers, but with the
// scope's two message conditions in place of canCall.
bool ContactDetailsFace::messageEnabled() const {
    return _scope && _scope->canMessage() && _scope->smsAllowed() && contact() &&
           contacts::typedPhoneCount(*contact()) > 0;
}

bool ContactDetailsFace::assistantShown() const {
    return _scope && _scope->canOpenAssistant();
}

bool ContactDetailsFace::assistantMuted() const {
    return _scope && !_scope->assistantEnabled();
}

// This says whether the button reacts to a tap, not whether the assistant is switched on: the
// scope's own assistantEnabled tells that. A muted button can therefore be enabled, and its tap
// ends in assistantDisabled.
bool ContactDetailsFace::assistantEnabled() const {
    return assistantShown() && contact() && contacts::typedPhoneCount(*contact()) > 0;
}

void ContactDetailsFace::assistantTapped() {
    if (!assistantEnabled())
        return;
    if (!_scope->assistantEnabled()) {
        _scope->trackAssistant(contact()->id, "RE Vuvoruzov Engaged - Not Enabled",
                               "contactDetails");
        Q_EMIT assistantDisabled();
        return;
    }
    _scope->trackAssistant(contact()->id, "RE Vuvoruzov Opened From Contact", "contactDetails");
    // The enabling check counts typed phones, while this reads phoneNumbers, which may still be
    // empty; the assistant then opens with an empty number.
    const auto& numbers = contact()->phoneNumbers;
    _scope->openAssistant(contact()->id, numbers.empty() ? std::string() : numbers.front());
}

bool ContactDetailsFace::numbersCallable() const {
    return _scope && _scope->canCall() && contact();
}

// Needs a loaded contact, so callers test callEnabled or messageEnabled first. With one number it
// returns false and the caller acts directly; with three it stores the purpose, opens the menu and
// returns true, and chooseNumber finishes the job.
bool ContactDetailsFace::openMenuIfSeveral(const QString& purpose) {
    if (contacts::typedPhoneCount(*contact()) <= 1)
        return false;
    _menu = purpose;
    Q_EMIT stateChanged();
    return true;
}

void ContactDetailsFace::callTapped() {
    // No index is passed, which leaves the choice of number to detailsCallParty; a message names
    // index 0 instead.
    if (callEnabled() && !openMenuIfSeveral(QStringLiteral("call")))
        placeCall(std::nullopt);
}

void ContactDetailsFace::messageTapped() {
    if (messageEnabled() && !openMenuIfSeveral(QStringLiteral("message")))
        openConversation(0);
}

void ContactDetailsFace::chooseNumber(const QString& key) {
    // Copied before closeMenu clears _menu; read afterwards it would be empty and neither branch
    // below would run.
    const QString purpose = _menu;
    closeMenu();
    bool ok = false;
    const auto index = size_t(key.toULongLong(&ok));
    if (!ok || !contact())
        return;
    // The right to call or message is checked again, since it may have gone while the menu was
    // open.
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
    // The keypad shows the call; going there leaves the details page too.
    _scope->initiateCall("contactDetails",
                         [this, index] { return contacts::detailsCallParty(*contact(), index); });
}

void ContactDetailsFace::openConversation(size_t index) {
    // Tracked before the target is known, so a tap that finds no conversation counts too.
    _scope->track("Send Message", "contactDetails");
    if (auto target = contacts::detailsConversation(*contact(), index))
        _scope->openConversation(*target);
}

void ContactDetailsFace::callNumber(const QString& key) {
    if (!numbersCallable())
        return;
    bool ok = false;
    // A key that is no number also parses as 0; the check below keeps it from calling the first
    // row.
    const auto index = size_t(key.toULongLong(&ok));
    if (!ok)
        return;
    _scope->callBuilt([this, index] { return contacts::phoneRowParty(*contact(), index); });
}

}  // namespace vennari
