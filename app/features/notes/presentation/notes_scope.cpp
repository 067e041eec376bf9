#include "app/features/notes/presentation/notes_scope.h"

#include <QQmlEngine>
#include <QString>
#include <stdexcept>

namespace vennari::notes {

NotesScope::NotesScope(NotesCategoryBloc& bloc, NotesHooks hooks, CallRatingBloc* rating,
                       NotesCategoryBloc* deskPhone)
    : _bloc(bloc), _hooks(std::move(hooks)), _rating(rating), _deskPhone(deskPhone) {}

}  // namespace vennari::notes
