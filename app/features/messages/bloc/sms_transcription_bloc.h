// SmsTranscriptionBloc: the read-only SMS transcript of a channel within a time window, shown
// in the home screen's slide-up panel when a conversation link names a channel that is not
// among the user's own threads; from it the user can start a new conversation with the same
// recipient. One per panel, for as long as the panel shows. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/entities/models/sms_message.h"
#include "app/features/messages/data/use_cases/message_use_cases.h"

namespace vennari {

enum class SmsTranscriptionStatus { initial, loading, loaded, error };
enum class SmsTranscriptionNavigation { none, newConversation };

struct SmsTranscriptionState {
    SmsTranscriptionStatus status = SmsTranscriptionStatus::initial;
    std::vector<SmsMessage> messages;
    std::optional<MemberInfo> recipientInfo;
    std::optional<std::string> errorMessage;
    // A one-shot request: the next state goes back to none.
    SmsTranscriptionNavigation navigation = SmsTranscriptionNavigation::none;
    std::optional<std::string> navigationPhoneNumber;
    std::optional<std::string> navigationContactId;
    bool conversationNotFound = false;
    bool operator==(const SmsTranscriptionState&) const = default;
};

struct LoadSmsTranscriptionEvent {
    std::string channelId;
    std::string startDateInMs;  // decimal epoch milliseconds; empty: unbounded
    std::string endDateInMs;
};

struct NewConversationEvent {
    std::optional<std::string> phoneNumber;
    std::optional<std::string> contactId;
};

class SmsTranscriptionBloc final : public Bloc<SmsTranscriptionState> {
public:
    // Over the process-wide store and service when no repository is given.
    explicit SmsTranscriptionBloc(std::shared_ptr<MessageRepositoryImpl> repository = nullptr);

    // The not-found texts for a missing channel; every other failure gets a plain line, its
    // detail going to the log only.
    static constexpr const char* kNotFoundText = "This conversation could not be found.";
    static constexpr const char* kFailedText = "Please try again in a moment.";
    // Whether a load failure means the channel does not exist.
    static bool isNotFound(const std::string& error);

private:
    using Emit = Emitter<SmsTranscriptionState>;
    QCoro::Task<> onLoad(LoadSmsTranscriptionEvent e, Emit emit);
    void onNewConversation(NewConversationEvent e, Emit emit);
    // The state with every field kept but the error text and the navigation request.
    SmsTranscriptionState next() const;

    GetThreadMessagesUseCase _getMessages;
    int64_t _generation = 0;
};

}  // namespace vennari
