// The call state holder: the parties' names (the contact-name search while dialling, the party of
// a confirmed call named from the contacts or the teammates) and opening a contact's CRM link.
#include <cstdio>
#include <string>

#include <QUrl>

#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/call_bloc_parties.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/utils/ascii_text.h"
#include "app/utils/contact_color.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::callbloc {

using Kind = CallState::Kind;
using namespace detail;

namespace {

// The halves are joined by a space and then trimmed, so a missing half leaves no stray blank:
// "Ann" with no last name gives "Ann". With both missing the result is "", which means "no name"
// to the name searches below.
std::string fullName(const std::optional<std::string>& first,
                     const std::optional<std::string>& last) {
    return ascii::trim(first.value_or("") + " " + last.value_or(""));
}

// Takes out the first plus sign wherever it stands, not only a leading one, and leaves later ones
// alone: "+1204" gives "1204". The parameter is a copy, so the caller's number keeps its plus.
std::string withoutFirstPlus(std::string number) {
    if (auto plus = number.find('+'); plus != std::string::npos)
        number.erase(plus, 1);
    return number;
}

}  // namespace

// Asks the contacts first and the teammates only when no contact matches. No match, a thrown error
// and a holder that has gone all give "", so a caller cannot tell them apart.
QCoro::Task<std::string> CallBloc::lookupContactNameByPhoneNumber(std::string number) {
    // The token is taken before the first wait, because this object may be gone when the coroutine
    // resumes. It has to be checked before _deps is used again.
    auto token = lifeToken();
    try {
        auto lookup = _deps.contacts->lookupContactByPhoneNumber(
            number, "", _deps.user->crmContactsRestricted());
        std::optional<Contact> contact = co_await std::move(lookup);
        if (!token.alive())
            co_return "";
        // A matching contact ends the search even when both its names are missing; the teammates
        // are not asked then.
        if (contact)
            co_return fullName(contact->firstName, contact->lastName);
        auto search = _deps.contacts->searchTeammate(withoutFirstPlus(number));
        std::optional<teammates::Teammate> teammate = co_await std::move(search);
        // From here on only locals are used, so the token needs no second check.
        if (teammate)
            co_return fullName(teammate->firstName, teammate->lastName);
    } catch (const std::exception& error) {
        Log::d(std::string("CallBloc: lookupContactNameByPhoneNumber error: ") + error.what());
    }
    co_return "";
}

// The length of the number as typed, plus sign included, picks the source: 1 to 3 characters are
// matched against emergency numbers, 4 or 5 against teammates, 7 or more against contacts and then
// teammates. An empty number or one of 6 characters is not looked up and goes on with an empty
// name.
QCoro::Task<> CallBloc::onContactNameSearch(OnContactNameSearchEvent e, Emitter<CallState> emit) {
    // Each search overwrites this, so an older one that resumes after its wait can see that it is
    // out of date.
    _searchedNumber = e.number;
    std::string name;
    const auto length = e.number.size();
    if (length >= 1 && length <= 3) {
        if (PhoneNumberFormatter::hasEmergencyNumberMatch(e.number))
            name = "Emergency Call";
    } else if (length == 4 || length == 5) {
        try {
            auto search = _deps.contacts->searchTeammate(withoutFirstPlus(e.number));
            std::optional<teammates::Teammate> teammate = co_await std::move(search);
            if (teammate)
                name = fullName(teammate->firstName, teammate->lastName);
        } catch (const std::exception& error) {
            // A failed teammate search ends this search without a new state.
            Log::d(std::string("CallBloc: teammate search failed: ") + error.what());
            co_return;
        }
    } else if (length >= 7) {
        auto lookup = lookupContactNameByPhoneNumber(
            PhoneNumberFormatter::processNumberForDestination(e.number));
        name = co_await std::move(lookup);
    }
    // The handler may have been closed during the waits above, so this comes before any member is
    // read.
    if (emit.isDone())
        co_return;
    // The user typed on meanwhile: the name of a shorter number would name the wrong party.
    if (e.number != _searchedNumber)
        co_return;
    // A name that arrives late must not replace the state of a live call, nor the ended or failed
    // state on show.
    if (_deps.callLayer->hasActiveCalls() || state().kind == Kind::Ended ||
        state().kind == Kind::Failed)
        co_return;
    // An empty name is emitted too, so a number without a match also produces a new state.
    emit(CallState::contactNameSearched(name));
}

// ---- naming the party of a confirmed call ------------------------------------------------------

void CallBloc::addContactUpdate(const std::string& callId, Json party) {
    // The call is read afresh by id, since callers may come here after a wait. A call that has
    // left the layer gets no update.
    auto call = _deps.callLayer->findCall(callId);
    if (!call)
        return;
    if (!state().callState) {
        Log::d("Error fetching contact no call state to update");
        return;
    }
    CallUpdateContactUpdateEvent update;
    // Copied here, before the next line moves the party away; the two lines cannot change places.
    update.participantJson = party;
    // The new party goes in front and the known ones follow: P added to [A, B] gives [P, A, B].
    update.participants.push_back(std::move(party));
    for (const auto& p : state().participants)
        update.participants.push_back(p);
    update.call = *call;
    update.calls = state().calls;
    update.callState = state().callState;
    add(std::move(update));
}

// Tries the stored teammates first, which needs no wait, and searches only when none matches. The
// id is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> CallBloc::fetchTeammateNameAndUpdate(std::string callId) {
    auto token = lifeToken();
    auto call = _deps.callLayer->findCall(callId);
    if (!call)
        co_return;
    std::string extension = withoutFirstPlus(call->remoteIdentity);
    std::erase(extension, '*');
    std::optional<teammates::Teammate> teammate;
    try {
        // A failure here is only logged and leads on to the search below, whereas a failed search
        // ends the method.
        teammate = _deps.contacts->storedTeammateByExtension(extension);
    } catch (const std::exception& error) {
        Log::d(std::string("CallBloc: stored teammate look-up failed: ") + error.what());
    }
    if (!teammate) {
        try {
            auto search = _deps.contacts->searchTeammate(extension);
            teammate = co_await std::move(search);
        } catch (const std::exception& error) {
            // The call keeps the party it has.
            Log::d(std::string("CallBloc: teammate fetch failed: ") + error.what());
            co_return;
        }
        // Needed on this path alone: with a stored teammate nothing has been awaited. The token
        // comes first because _deps is used next.
        if (!token.alive() || !teammate)
            co_return;
    }
    Json party = Participant::fromTeammateByNumber(*teammate).toJson();
    _deps.callLayer->setTeammateAsParticipant(callId, party);
    addContactUpdate(callId, std::move(party));
}

QCoro::Task<> CallBloc::lookupContact(std::string callId) {
    auto token = lifeToken();
    auto call = _deps.callLayer->findCall(callId);
    if (!call)
        co_return;
    // Identities shorter than 7 characters are treated as extensions and never reach the contacts.
    if (call->remoteIdentity.size() < 7) {
        auto teammate = fetchTeammateNameAndUpdate(callId);
        co_await std::move(teammate);
        co_return;
    }
    const bool restricted = _deps.user->crmContactsRestricted();
    // The id held in _c2cContactId wins; the contact already on the call is used only when it is
    // empty.
    std::string contactId = _c2cContactId;
    if (contactId.empty() && call->contact)
        contactId = call->contact->id;
    auto lookup = findContactByPhoneNumberAndUpdateCall(callId, contactId);
    std::optional<Contact> contact = co_await std::move(lookup);
    if (!token.alive())
        co_return;
    // The earlier copy dates from before the wait. The call may have ended since, and then there
    // is nothing left to name or open.
    call = _deps.callLayer->findCall(callId);
    if (!call)
        co_return;
    if (!contact) {
        auto teammate = fetchTeammateNameAndUpdate(callId);
        co_await std::move(teammate);
        co_return;
    }
    try {
        const bool openNote = !restricted && _deps.user->notesInCrm();
        // True stands for incoming here. For an isXDialerCall call the flag is turned round, so an
        // outgoing one follows the setting for incoming calls.
        const bool direction = call->isXDialerCall ? call->isOutgoing() : call->isIncoming();
        if (_deps.user->shouldOpenCrmDeeplinkForDirection(direction))
            openCrmDeeplink(*contact, openNote);
        // The party is named at the number it was reached on, whatever else the CRM lists.
        Contact named = *contact;
        named.phoneNumbers = {call->remoteIdentity};
        _deps.callLayer->setContact(callId, named);
        addContactUpdate(callId, Participant::fromContact(named, call->remoteIdentity).toJson());
    } catch (const std::exception& error) {
        Log::d(std::string("Error fetching contact ") + error.what());
    }
}

// ---- CRM links -----------------------------------------------------------------------------

void CallBloc::checkAndOpenDeeplink(const CallInfo& call) {
    try {
        // Incoming calls, and outgoing ones whose first party is no contact, go to lookupContact,
        // which names the party and opens the link itself. Only an outgoing call to a known
        // contact can open its link here directly.
        if (call.isIncoming()) {
            // A supervisor's monitoring leg names nobody.
            if (!call.isMwb()) {
                // The task is let go on purpose of not waiting: a QCoro task starts at once and
                // runs on after its handle is destroyed.
                QCoro::Task<> naming = lookupContact(call.id);
            }
            return;
        }
        const Json* first = call.participants.empty() ? nullptr : &call.participants.front();
        if (!first || text(*first, "participantType") != "Contact") {
            QCoro::Task<> naming = lookupContact(call.id);
            return;
        }
        const bool openLink = _deps.user->shouldOpenCrmDeeplinkForDirection(false);
        const bool openNote = !_deps.user->crmContactsRestricted() && _deps.user->notesInCrm();
        if (first->contains("data") && (*first)["data"].is_object()) {
            const Contact contact = Contact::fromJson((*first)["data"]);
            // Contact data without a link or an entity is not enough to open anything, so the
            // contact is looked up by number instead.
            if (!contact.deeplinkUrl || contact.deeplinkUrl->empty() ||
                ascii::trim(contact.entity.value_or("")).empty()) {
                QCoro::Task<> naming = lookupContact(call.id);
                return;
            }
            if (openLink)
                openCrmDeeplink(contact, openNote);
            return;
        }
        if (openLink)
            openCrmDeeplink(Contact::fromParticipant(Participant::fromJson(*first)), openNote);
    } catch (const std::exception& error) {
        Log::p(std::string("CallBloc: checkAndOpenDeeplink: ") + error.what());
    }
}

void CallBloc::openCrmDeeplink(const Contact& contact, bool openNote) {
    if (!contact.deeplinkUrl || contact.deeplinkUrl->empty())
        return;
    const auto& link = *contact.deeplinkUrl;
    // A link with this word anywhere in it goes to the extension and skips the web address check
    // below.
    if (link.find("bullhorn") != std::string::npos) {
        char color[16];
        // Pads to six hex digits, so 0xff becomes "0000ff". Sixteen bytes leave room for eight
        // digits and the terminator.
        std::snprintf(color, sizeof color, "%06x",
                      ContactColor::getContactColor(link, contact.entity.value_or("")));
        _deps.crm->openInExtension({.deeplink = link,
                                    .colorCode = color,
                                    .entity = contact.entity.value_or(""),
                                    .firstName = contact.firstName.value_or(""),
                                    .lastName = contact.lastName.value_or(""),
                                    .openNote = openNote});
        return;
    }
    // The link comes from the CRM's data: only a web address goes to the desktop's opener,
    // never a file, a program or another scheme's handler.
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    const auto scheme = url.scheme().toLower();
    // The host is required as well as the scheme, so "https:" alone is refused.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        Log::d("CallBloc: CRM link not opened, not an http or https address");
        return;
    }
    _deps.crm->openInBrowser(link);
}

}  // namespace vennari::callbloc
