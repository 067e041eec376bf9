#include "app/features/notes/presentation/notes_scope.h"

#include <QQmlEngine>
#include <QString>
#include <stdexcept>

namespace vennari::notes {

NotesScope::NotesScope(NotesCategoryBloc& bloc, NotesHooks hooks, CallRatingBloc* rating,
                       NotesCategoryBloc* deskPhone)
    : _bloc(bloc), _hooks(std::move(hooks)), _rating(rating), _deskPhone(deskPhone) {}

NotesScope& NotesScope::attach(QQmlEngine& engine, std::unique_ptr<NotesScope> scope) {
    if (of(&engine))
        throw std::logic_error("NotesScope: the engine has one already");
    auto* raw = scope.release();
    raw->setObjectName(QStringLiteral("vennariNotesScope"));
    raw->setParent(&engine);
    return *raw;
}

NotesScope* NotesScope::of(const QQmlEngine* engine) {
    if (!engine)
        return nullptr;
    return engine->findChild<NotesScope*>(QStringLiteral("vennariNotesScope"),
                                          Qt::FindDirectChildrenOnly);
}

}  // namespace vennari::notes
