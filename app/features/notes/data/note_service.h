// The note mutation of the notes panels. UI thread; no state.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/entities/models/note.h"

namespace vennari::notes {

class NoteService {
public:
    using Answer = std::pair<bool, std::string>;  // (success, message)
    // A failed request is logged and gives (false, its reason).
    static QCoro::Task<Answer> createNote(Note note, std::optional<std::string> categoryEntity,
                                          std::optional<std::string> categoryExternalId);
};

}  // namespace vennari::notes
