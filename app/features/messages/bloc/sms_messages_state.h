// SmsMessagesState: one SMS conversation as the conversation page shows it. An immutable value:
// handlers make a changed copy; equality covers every field, so an unchanged copy is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/state/chunked_list.h"
#include "app/entities/models/sms_message.h"
#include "app/entities/models/thread.h"

namespace vennari {

enum class SmsMessagesStatus { initial, loading, loaded, error };

struct SmsMessagesState {
    SmsMessagesStatus status = SmsMessagesStatus::initial;
    // Oldest first, reactions folded onto their targets. Copies share the rows: a state copied
    // for one new message does not copy a long conversation.
    ChunkedList<SmsMessage> messages;
    std::optional<Thread> currentThread;
    bool isNewThread = false;
    std::optional<std::string> currentUserId;  // fixed at construction
    std::optional<MemberInfo> agentInfo;
    std::optional<MemberInfo> recipientInfo;
    int64_t unreadCount = 0;
    bool isSearching = false;
    std::string searchQuery;
    std::vector<SmsMessage> searchResults;
    int64_t searchResultIndex = 0;
    std::set<std::string> selectedMessageIds;
    bool showEmojiPicker = false;
    bool isLoadingMore = false;
    std::optional<std::string> paginationCursor;
    bool canSendMessage = false;
    bool showLimitWarning = false;
    std::optional<std::string> errorMessage;
    int64_t errorNonce = 0;
    bool showUnreadOnly = false;
    bool shouldUpdateCount = true;
    bool navigateToThreads = false;
    bool hasMoreMessages = false;
    std::set<std::string> markedUnreadMessageIds;
    std::optional<std::string> scrollToMessageId;
    bool conversationNotFound = false;
    bool loadedExistingConversation = false;
    bool loadedDifferentContact = false;
    // More than one stored conversation has the chosen recipient's number: the page asks which
    // one to open (ChooseRecipientThreadEvent) instead of guessing.
    std::vector<Thread> recipientThreadChoices;

    bool operator==(const SmsMessagesState&) const = default;
};

}  // namespace vennari
