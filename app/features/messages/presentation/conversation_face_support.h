// The conversation page's face: the constants and small helpers shared by the files its code is
// split into (what the page shows, what the user does). Internal to the face.
#pragma once

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/features/messages/domain/message_display_filter.h"
#include "app/features/messages/presentation/conversation_face.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/resources/sound.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"
#include "app/utils/formatter.h"
#include "app/utils/link_values.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::conversation_face_detail {

using namespace std::chrono_literals;

inline constexpr size_t kSmsLimit = 160;
// The chrono literal fixes the type as well as the value. A duration in seconds converts to
// milliseconds implicitly, but the reverse does not compile without a cast, so changing a unit
// here can affect the code that uses it.
inline constexpr auto kLimitWarningTime = 4s;
inline constexpr const char* kLimitWait = "conversation_limit_warning";
inline constexpr auto kNoticeTime = 4s;
inline constexpr const char* kNoticeWait = "conversation_notice";
inline constexpr auto kSearchDelay = 250ms;
inline constexpr const char* kSearchWait = "conversation_search";
inline constexpr auto kCallRepeatGuard = 5s;
inline constexpr auto kMenuDismissGuard = 300ms;
inline constexpr const char* kMenuGuardWait = "conversation_menu_guard";
inline constexpr auto kPreviousLoadingTime = 2200ms;
inline constexpr auto kPreviousLoadedTime = 2600ms;
inline constexpr auto kDifferentContactTime = 3s;
inline constexpr const char* kPreviousLoadingWait = "conversation_previous_loading";
inline constexpr const char* kPreviousLoadedWait = "conversation_previous_loaded";
inline constexpr const char* kDifferentContactWait = "conversation_different_contact";

inline QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// Reads an optional string field. A missing key, a value of another type and an empty string all
// become nullopt, so callers have a single "no value" case to handle.
inline std::optional<std::string> text(const nlohmann::ordered_json& extra, const char* key) {
    // The contains test must come first: operator[] on a const json object does not insert a
    // missing key, and reading one is undefined behaviour.
    if (!extra.contains(key) || !extra[key].is_string())
        return std::nullopt;
    auto value = extra[key].get<std::string>();
    return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
}

// The route carries the thread as the navigation wrote it.
inline std::optional<Thread> threadFromExtra(const nlohmann::ordered_json& extra) {
    // Only a missing or non-object "thread" gives nullopt. An empty object still produces a
    // Thread, with an empty id and name, so a caller that needs an id must check for it.
    if (!extra.contains("thread") || !extra["thread"].is_object())
        return std::nullopt;
    const auto& t = extra["thread"];
    Thread thread;
    thread.id = text(t, "id").value_or("");
    thread.name = text(t, "name").value_or("");
    // Accepts integers only. A count written as "3" or 3.0 is ignored and the field keeps its
    // default.
    if (t.contains("unreadCount") && t["unreadCount"].is_number_integer())
        thread.unreadCount = t["unreadCount"].get<int64_t>();
    // The date is parsed only when the field holds non-empty text; otherwise updatedAt is left as
    // the Thread constructor set it.
    if (auto at = text(t, "updatedAt"))
        thread.updatedAt = parseDateTime(*at);
    // These fields take the optional as it comes, so an empty string in the route arrives as unset
    // rather than as an empty value.
    thread.lastMessage = text(t, "lastMessage");
    thread.contactId = text(t, "contactId");
    thread.contactName = text(t, "contactName");
    thread.messageId = text(t, "messageId");
    thread.paginationId = text(t, "paginationId");
    thread.phoneNumber = text(t, "phoneNumber");
    return thread;
}

// The first letters of the first and last name; "#" for a contact known by its number only.
inline QString initialsOf(const std::string& firstName, const std::string& lastName) {
    QString out;
    for (const auto& part : {firstName, lastName}) {
        // The part is trimmed and converted before its first character is taken, because in UTF-8
        // a letter such as "é" spans two bytes and the first byte alone would not be a letter.
        const QString text = QString::fromStdString(ascii::trim(part));
        // Each part is judged on its own: "ann" and "Lee" give "AL", "Ann" with an empty last name
        // gives "A", and "+1555" adds nothing, which leads to "#" below.
        if (!text.isEmpty() && text.front().isLetter())
            out += text.front().toUpper();
    }
    return out.isEmpty() ? QStringLiteral("#") : out;
}

inline QString initialsOf(const messages::RecipientChip& chip) {
    return initialsOf(chip.firstName, chip.lastName);
}

inline const QStringList& reactionEmoji() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. As the function is inline, all files that include this header share the one
    // list.
    static const QStringList emoji = {
        QString::fromUtf8("\u2764\uFE0F"), QString::fromUtf8("\U0001F44D"),
        QString::fromUtf8("\U0001F44E"),   QString::fromUtf8("\U0001F4AF"),
        QString::fromUtf8("\U0001F602"),   QString::fromUtf8("\u203C\uFE0F"),
        QString::fromUtf8("\u2753"),       QString::fromUtf8("\U0001F622")};
    return emoji;
}

}  // namespace vennari::conversation_face_detail

namespace vennari {

// A typed recipient that is a whole number (conversation_face.cpp).
bool isWholeNumber(const std::string& text);

}  // namespace vennari
