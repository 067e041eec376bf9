// What the messages screens are built from: the window's SMS thread list holder (owned by the
// signed-in session), the clock and the session's outside calls (navigation, analytics, the
// conversation on screen), handed to the window's QML engine with attach, where the messages
// faces find them. Each visit of the conversation page makes its own conversation holder
// through newConversation. UI thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/core/state/engine_scope.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/contact.h"
#include "app/entities/models/thread.h"
#include "app/graphql/generated/schema_types.h"
#include "platform/clock/clock.h"

class QQmlEngine;

namespace vennari {

class SmsMessagesBloc;
class SmsThreadsBloc;
struct MediaItem;
class SmsTranscriptionBloc;

// A member left empty does nothing.
struct MessagesHooks {
    // Opens a conversation (with the search to run in it), or a new message without a thread.
    std::function<void(const Thread& thread, std::optional<std::string> searchQuery)> open;
    std::function<void()> newMessage;
    std::function<void(const std::string& event)> track;
    // The conversation page's holder; absent: one over the process-wide store and service.
    std::function<std::unique_ptr<SmsMessagesBloc>()> newConversation;
    // The shown route's extra data (the conversation page's inputs), and leaving that page.
    std::function<nlohmann::ordered_json()> routeExtra;
    std::function<void()> back;
    // A new message's contact search (the service's `contacts` query, 20 at most), the default
    // contact of a number at the service, and the stored conversations (unread first, then the
    // newest); absent: the service's and the local store's.
    std::function<QCoro::Task<std::vector<graphql::Contact>>(std::string text)> searchContacts;
    std::function<QCoro::Task<std::optional<Contact>>(std::string phone)> defaultContactOf;
    std::function<std::vector<Thread>()> storedThreads;
    // The SMS transcript panel: its inputs (channelId, startDateInMs, endDateInMs, messageFrom),
    // its holder (absent: one over the process-wide store and service), the signed-in user's
    // id, closing the panel, and a new conversation to the transcript's recipient in place of
    // the page shown.
    std::function<nlohmann::ordered_json()> transcriptInputs;
    // Calls `changed` whenever another link replaces the panel's inputs while it shows; the
    // watch ends with the returned subscription.
    std::function<Subscription(std::function<void()> changed)> watchTranscriptInputs;
    std::function<std::unique_ptr<SmsTranscriptionBloc>()> newTranscription;
    std::function<std::optional<std::string>()> currentUserId;
    std::function<void()> dismissPanel;
    std::function<void(const std::string& contactId, const std::string& name,
                       const std::string& phone)>
        newConversationTo;
    // Opens the contact form for a conversation's number (its thread id with it); absent while
    // this build has no contact form, and then the header offers no Add contact.
    std::function<void(const std::string& phone, const std::string& threadId)> addContact;
    // Adding the number in the CRM instead: whether the signed-in user's plan and rights have
    // CRM contacts (asked each time the save sheet opens), the CRM's kinds of contact with the
    // address of each one's form (throws when the service cannot say), and opening such an
    // address in the desktop's browser. Any of them absent: the sheet offers no CRM.
    std::function<bool()> crmContactsAllowed;
    std::function<QCoro::Task<std::vector<graphql::CrmEntities>>()> crmEntities;
    std::function<void(const std::string& url)> openCrmLink;
    // The contact's details page, and the company of the contact as stored on this machine
    // (empty when it has none or is not stored); absent: the header's title opens nothing and
    // names no company.
    std::function<void(const std::string& contactId, const std::string& name)> openContact;
    std::function<std::string(const std::string& contactId)> storedCompany;
    // Places a call to the participant (the keypad shows it).
    std::function<void(const nlohmann::ordered_json& participant)> call;
    // The open conversation's own cue for a message that came in while it shows (the
    // notification sound is skipped for it); throws std::runtime_error when it cannot play.
    std::function<void(const MediaItem& sound)> playCue;
    // A short confirmation ("Copied to clipboard").
    std::function<void(const std::string& text)> toast;
};

class MessagesScope : public QObject, public EngineScope<MessagesScope> {
    Q_OBJECT
public:
    // `clock` and `threads` must outlive the scope's faces.
    MessagesScope(Clock& clock, SmsThreadsBloc& threads, MessagesHooks hooks);

    // Each face of the family built with ScopeOf has its named waits.
    static constexpr bool kFaceWaits = true;
    Clock& clock() { return _clock; }
    SmsThreadsBloc& threads() { return _threads; }
    const MessagesHooks& hooks() const { return _hooks; }
    std::unique_ptr<SmsMessagesBloc> newConversation() const;
    std::unique_ptr<SmsTranscriptionBloc> newTranscription() const;
    std::optional<std::string> currentUserId() const;
    QCoro::Task<std::vector<graphql::Contact>> searchContacts(std::string text) const;
    QCoro::Task<std::optional<Contact>> defaultContactOf(std::string phone) const;
    std::vector<Thread> storedThreads() const;

Q_SIGNALS:
    // The contact form opened from a conversation's header saved a contact for its number.
    void conversationContactSaved(const QString& contactId, const QString& contactName);

private:
    Clock& _clock;
    SmsThreadsBloc& _threads;
    MessagesHooks _hooks;
};

}  // namespace vennari
