#include "app/features/messages/presentation/messages_scope.h"

#include <QQmlEngine>
#include <stdexcept>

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

MessagesScope* MessagesScope::of(const QQmlEngine* engine) {
    if (!engine)
        return nullptr;
    return engine->findChild<MessagesScope*>(QStringLiteral("vennariMessagesScope"),
                                             Qt::FindDirectChildrenOnly);
}

}  // namespace vennari
