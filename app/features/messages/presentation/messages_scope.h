// What the messages screens are built from: the window's SMS thread list holder (owned by the
// signed-in session), the clock and the session's outside calls (navigation, analytics), handed
// to the window's QML engine with attach, where the messages faces find them. UI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/entities/models/thread.h"
#include "platform/clock/clock.h"

class QQmlEngine;

namespace vennari {

class SmsThreadsBloc;

// A member left empty does nothing.
struct MessagesHooks {
    // Opens a conversation (with the search to run in it), or a new message without a thread.
    std::function<void(const Thread& thread, std::optional<std::string> searchQuery)> open;
    std::function<void()> newMessage;
    std::function<void(const std::string& event)> track;
};

class MessagesScope : public QObject {
    Q_OBJECT
public:
    // `clock` and `threads` must outlive the scope's faces.
    MessagesScope(Clock& clock, SmsThreadsBloc& threads, MessagesHooks hooks);
    static MessagesScope& attach(QQmlEngine& engine, std::unique_ptr<MessagesScope> scope);
    static MessagesScope* of(const QQmlEngine* engine);

    Clock& clock() { return _clock; }
    SmsThreadsBloc& threads() { return _threads; }
    const MessagesHooks& hooks() const { return _hooks; }

private:
    Clock& _clock;
    SmsThreadsBloc& _threads;
    MessagesHooks _hooks;
};

}  // namespace vennari
