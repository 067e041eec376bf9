/*
 * Feeds the panel's inputs to one transcript holder and turns that holder's state into rows and
 * texts. Once build has made the holder, readInputs adds a load event for a changed window, the
 * holder reports states to show, and show rewrites the rows and has QML read the status and error
 * texts again. New Conversation takes the same way: it only adds an event, and show makes the move
 * when the holder's state asks for it.
 */
#include "app/features/messages/presentation/transcript_face.h"

#include <QQmlEngine>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/messages/bloc/sms_transcription_bloc.h"
#include "app/features/messages/domain/message_display_filter.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/utils/formatter.h"

namespace vennari {

namespace {

// A missing key, a value that is not a string (a number, say) and inputs that are no object all
// give "". The contains check must come first, since indexing a const object needs the key to be
// there.
std::string input(const nlohmann::ordered_json& inputs, const char* key) {
    return inputs.is_object() && inputs.contains(key) && inputs[key].is_string()
               ? inputs[key].get<std::string>()
               : "";
}

}  // namespace

TranscriptFace::TranscriptFace(QObject* parent)
    : ScopedFace(parent), _model({"text", "time", "own", "reactions"}) {}

TranscriptFace::~TranscriptFace() {
    // Ends the watch before any member goes: its callback runs readInputs, which uses the holder,
    // and as the last member the holder is destroyed ahead of the watch.
    _inputs = Subscription();
}

void TranscriptFace::build(MessagesScope&) {
    // Read once, before the first show, which compares each message's sender with it.
    _userId = _scope->currentUserId();
    _bloc.own(_scope->newTranscription(), [this](const SmsTranscriptionState& s) { show(s); });
    // A second link while the panel shows brings its own window.
    if (_scope->hooks().watchTranscriptInputs)
        _inputs = _scope->hooks().watchTranscriptInputs([this] { readInputs(); });
    readInputs();
    show(_bloc->state());
}

void TranscriptFace::readInputs() {
    const auto inputs = _scope->hooks().transcriptInputs ? _scope->hooks().transcriptInputs()
                                                         : nlohmann::ordered_json::object();
    const std::string channel = input(inputs, "channelId");
    const std::string start = input(inputs, "startDateInMs");
    const std::string end = input(inputs, "endDateInMs");
    const std::string window = channel + "|" + start + "|" + end;
    _messageFrom = input(inputs, "messageFrom");
    // The bars make even empty inputs "||", which differs from the initial empty _loaded, so the
    // first read loads. After that "c1|100|200" given again loads nothing, while a changed
    // messageFrom still reaches QML through the signal.
    if (window != _loaded) {
        _loaded = window;
        _bloc->add(LoadSmsTranscriptionEvent{channel, start, end});
    }
    Q_EMIT stateChanged();
}

void TranscriptFace::show(const SmsTranscriptionState& s) {
    std::vector<RowListModel::Row> rows;
    // Folding comes before hiding, so it still sees the messages that the loop leaves out.
    auto messages = MessageDisplayFilter::collapseReactions(s.messages);
    // The list is drawn from the bottom: its first row is the first message of the window.
    for (const auto& m : messages) {
        if (MessageDisplayFilter::shouldHide(m.message))
            continue;
        RowListModel::Row row;
        row["key"] = QString::fromStdString(m.messageId);
        row["text"] = QString::fromStdString(m.message);
        row["time"] = QString::fromStdString(Formatter::timeJMFormat(m.messageTime));
        // Without a signed-in user or a sender id the row is not own; two absent ids never count
        // as a match.
        row["own"] = _userId && !m.userId.empty() && m.userId == *_userId;
        QStringList reactions;
        for (const auto& r : m.reactions)
            reactions << QString::fromStdString(r.e);
        row["reactions"] = reactions;
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
    // Every state comes through here, so the flag keeps a repeated newConversation state from
    // closing the panel and opening a message again.
    if (s.navigation == SmsTranscriptionNavigation::newConversation && !_navigated) {
        _navigated = true;
        const std::string contactId = s.navigationContactId.value_or("");
        const std::string name = s.recipientInfo ? s.recipientInfo->name.value_or("") : "";
        const std::string phone = s.navigationPhoneNumber.value_or("");
        if (_scope->hooks().dismissPanel)
            _scope->hooks().dismissPanel();
        // After this turn: closing the panel removes this face.
        auto* scope = _scope.data();
        // The lambda holds copies and the scope, never this face; with the scope as context, Qt
        // drops the call if the scope is destroyed first.
        QTimer::singleShot(0, scope, [scope, contactId, name, phone] {
            if (scope->hooks().newConversationTo)
                scope->hooks().newConversationTo(contactId, name, phone);
        });
    }
    Q_EMIT stateChanged();
}

ListStatus::Value TranscriptFace::status() const {
    if (!_bloc)
        return ListStatus::Loading;
    const auto& s = _bloc->state();
    switch (s.status) {
        case SmsTranscriptionStatus::initial:
        case SmsTranscriptionStatus::loading:
            return ListStatus::Loading;
        case SmsTranscriptionStatus::error:
            return ListStatus::Error;
        case SmsTranscriptionStatus::loaded:
            break;
    }
    return s.messages.empty() ? ListStatus::Empty : ListStatus::List;
}

// Does not look at the status: without an error it still gives the general title, so status tells
// whether there is one to show.
QString TranscriptFace::errorTitle() const {
    if (!_bloc)
        return {};
    return _bloc->state().conversationNotFound
               ? QStringLiteral("Conversation not found")
               : QString::fromUtf8("Couldn\u2019t load transcription");
}

QString TranscriptFace::errorText() const {
    if (!_bloc)
        return {};
    const auto& s = _bloc->state();
    if (s.conversationNotFound)
        return QStringLiteral("It may have been deleted or moved.");
    return QString::fromStdString(s.errorMessage.value_or(SmsTranscriptionBloc::kFailedText));
}

void TranscriptFace::newConversation() {
    // The number and contact id come from the state, so a press before the transcript has loaded
    // does nothing.
    if (!_bloc || _bloc->state().status != SmsTranscriptionStatus::loaded)
        return;
    const auto& s = _bloc->state();
    _bloc->add(NewConversationEvent{s.navigationPhoneNumber, s.navigationContactId});
}

void TranscriptFace::close() {
    if (_scope && _scope->hooks().dismissPanel)
        _scope->hooks().dismissPanel();
}

}  // namespace vennari
