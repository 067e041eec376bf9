#include "app/features/messages/presentation/messages_scope.h"

#include <QQmlEngine>
#include <stdexcept>

#include "app/features/messages/presentation/bloc/sms_messages_bloc.h"

namespace vennari {

MessagesScope::MessagesScope(Clock& clock, SmsThreadsBloc& threads, MessagesHooks hooks)
    : _clock(clock), _threads(threads), _hooks(std::move(hooks)) {}

MessagesScope& MessagesScope::attach(QQmlEngine& engine, std::unique_ptr<MessagesScope> scope) {
    if (of(&engine))
        throw std::logic_error("MessagesScope: the engine has one already");
    auto* raw = scope.release();
    raw->setObjectName(QStringLiteral("vennariMessagesScope"));
    raw->setParent(&engine);
    return *raw;
}

std::unique_ptr<SmsMessagesBloc> MessagesScope::newConversation() const {
    if (_hooks.newConversation)
        return _hooks.newConversation();
    return std::make_unique<SmsMessagesBloc>();
}

MessagesScope* MessagesScope::of(const QQmlEngine* engine) {
    if (!engine)
        return nullptr;
    return engine->findChild<MessagesScope*>(QStringLiteral("vennariMessagesScope"),
                                             Qt::FindDirectChildrenOnly);
}

}  // namespace vennari
