/*
 * Loads the messages of one channel within an optional time window and publishes the outcome as
 * state: loading, then loaded or error. Each state is built from next(), which carries the
 * previous fields over, so the recipient found by a load is still known when a new conversation is
 * requested. A generation counter, raised by each load, decides whose answer may be published.
 */
#include "app/features/messages/bloc/sms_transcription_bloc.h"

#include "app/features/messages/bloc/bloc_support.h"
#include "app/features/messages/data/repositories/message_repository_impl.h"
#include "app/loggers/app_logger.h"

namespace vennari {

SmsTranscriptionBloc::SmsTranscriptionBloc(std::shared_ptr<MessageRepositoryImpl> repository)
    : Bloc<SmsTranscriptionState>("SmsTranscriptionBloc", SmsTranscriptionState{}),
      _getMessages(repository ? std::move(repository) : MessageRepositoryImpl::createDefault()) {
    on<LoadSmsTranscriptionEvent>(&SmsTranscriptionBloc::onLoad);
    on<NewConversationEvent>(&SmsTranscriptionBloc::onNewConversation);
}

bool SmsTranscriptionBloc::isNotFound(const std::string& error) {
    const auto has = [&](const char* part) { return error.find(part) != std::string::npos; };
    // The last case needs both words: an INTERNAL_SERVER_ERROR that does not mention
    // threadMessages stays an ordinary failure.
    return has("Failed to fetch Channel Details") || has("Channel not found") ||
           (has("threadMessages") && has("INTERNAL_SERVER_ERROR"));
}

SmsTranscriptionState SmsTranscriptionBloc::next() const {
    SmsTranscriptionState s = state();
    // Without these two resets a later state would repeat an old error or ask for the same
    // navigation again.
    s.errorMessage.reset();
    s.navigation = SmsTranscriptionNavigation::none;
    return s;
}

QCoro::Task<> SmsTranscriptionBloc::onLoad(LoadSmsTranscriptionEvent e, Emit emit) {
    // If load 1 resumes when load 2 has raised the counter to 2, its number no longer matches and
    // it emits nothing, neither result nor error.
    const int64_t generation = ++_generation;
    {
        auto s = next();
        s.status = SmsTranscriptionStatus::loading;
        s.conversationNotFound = false;
        emit(s);
    }
    // Empty text becomes no bound; passed on as text it would not parse as a number.
    const auto bound = [](const std::string& v) {
        return v.empty() ? std::nullopt : std::optional<std::string>(v);
    };
    try {
        // Named, not a temporary inside the co_await: this compiler destroys such a temporary
        // twice.
        GetThreadMessagesArgs window{.startDateInMs = bound(e.startDateInMs),
                                     .endDateInMs = bound(e.endDateInMs)};
        auto pending = _getMessages.execute(e.channelId, std::move(window));
        auto result = co_await std::move(pending);
        if (emit.isDone() || generation != _generation)
            co_return;
        auto s = next();
        s.status = SmsTranscriptionStatus::loaded;
        s.messages = std::move(result.messages);
        s.recipientInfo = result.recipientInfo;
        s.navigationPhoneNumber =
            result.recipientInfo ? result.recipientInfo->phoneNumber : std::nullopt;
        s.navigationContactId =
            result.recipientInfo ? result.recipientInfo->contactId : std::nullopt;
        emit(s);
    } catch (...) {
        const std::string error = errorText(std::current_exception());
        // The service's own text may name its internals: it goes to the log, the user reads a
        // plain line.
        Log::e("[SmsTranscriptionBloc] Error loading transcription: " + error);
        if (emit.isDone() || generation != _generation)
            co_return;
        auto s = next();
        s.status = SmsTranscriptionStatus::error;
        s.conversationNotFound = isNotFound(error);
        s.errorMessage = s.conversationNotFound ? kNotFoundText : kFailedText;
        emit(s);
    }
}

void SmsTranscriptionBloc::onNewConversation(NewConversationEvent e, Emit emit) {
    auto s = next();
    s.navigation = SmsTranscriptionNavigation::newConversation;
    // An absent or empty value keeps what the last load found, so the event need carry only what
    // it overrides.
    if (e.phoneNumber && !e.phoneNumber->empty())
        s.navigationPhoneNumber = e.phoneNumber;
    if (e.contactId && !e.contactId->empty())
        s.navigationContactId = e.contactId;
    emit(s);
}

}  // namespace vennari
