#include "app/features/messages/presentation/messages_scope.h"

#include <QQmlEngine>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/features/auth/user/data/signed_in_user_id.h"
#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/features/messages/bloc/sms_transcription_bloc.h"
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/services/domain/contact_services.h"

namespace vennari {

MessagesScope::MessagesScope(Clock& clock, SmsThreadsBloc& threads, MessagesHooks hooks)
    : _clock(clock), _threads(threads), _hooks(std::move(hooks)) {}

std::unique_ptr<SmsMessagesBloc> MessagesScope::newConversation() const {
    if (_hooks.newConversation)
        return _hooks.newConversation();
    return std::make_unique<SmsMessagesBloc>();
}

std::unique_ptr<SmsTranscriptionBloc> MessagesScope::newTranscription() const {
    if (_hooks.newTranscription)
        return _hooks.newTranscription();
    return std::make_unique<SmsTranscriptionBloc>();
}

std::optional<std::string> MessagesScope::currentUserId() const {
    return _hooks.currentUserId ? _hooks.currentUserId() : signedInUserId();
}

QCoro::Task<std::vector<graphql::Contact>> MessagesScope::searchContacts(std::string text) const {
    if (_hooks.searchContacts)
        co_return co_await _hooks.searchContacts(std::move(text));
    co_return co_await graphql::Query::contacts(std::move(text));
}

QCoro::Task<std::optional<Contact>> MessagesScope::defaultContactOf(std::string phone) const {
    if (_hooks.defaultContactOf)
        co_return co_await _hooks.defaultContactOf(std::move(phone));
    ContactLookupService lookup;
    co_return co_await lookup.fetchContactByPhoneNumber(std::move(phone));
}

std::vector<Thread> MessagesScope::storedThreads() const {
    if (_hooks.storedThreads)
        return _hooks.storedThreads();
    return MessageLocalDataSourceImpl(AppStorage::instance(), _clock).getThreads();
}

}  // namespace vennari
