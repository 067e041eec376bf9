// The note mutation of the notes panels. UI thread; no state.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/entities/models/note.h"
#include "app/utils/message_result.h"

namespace vennari::notes {

class NoteService {
public:
    using Answer = MessageResult;
    // A failed request is logged and gives a failure with its reason.
    static QCoro::Task<Answer> createNote(Note note, std::optional<std::string> categoryEntity,
                                          std::optional<std::string> categoryExternalId);
};

}  // namespace vennari::notes
