// The AI AutoNote's operations as the notes panels and the call details page use them: the
// account's templates, asking for a note, reading it, storing the user's decision, and the
// call's recording address. Each is a plain function over the service, so a test hands in its
// own; `autoNoteServiceUseCase` gives the service's. No operation throws: a failure reads as
// none, an empty list or (false, "fail").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/entities/models/auto_note.h"
#include "app/entities/models/auto_note_template.h"
#include "app/utils/message_result.h"

namespace vennari::notes {

using AutoNoteUpdate = MessageResult;

struct AutoNoteUseCase {
    // The published templates in the service's order, empty entries dropped.
    std::function<QCoro::Task<std::vector<AutoNoteTemplate>>()> fetchTemplates;
    // The created note when the service accepted the request; none otherwise.
    std::function<QCoro::Task<std::optional<AutoNote>>(
        std::string templateId, std::string cdrCallId, std::optional<std::string> contactId)>
        createAutonote;
    std::function<QCoro::Task<std::optional<AutoNote>>(std::string cdrCallId)> getAutonote;
    // `status` is "accepted" or "rejected"; success carries the service's message ("success"
    // when it gave none), failure its first error ("fail" when it gave none).
    std::function<QCoro::Task<AutoNoteUpdate>(std::string text, std::string status,
                                              std::string cdrCallId)>
        updateAutonote;
    std::function<QCoro::Task<std::optional<std::string>>(std::string callId)> recordingUrl;
};

AutoNoteUseCase autoNoteServiceUseCase();

}  // namespace vennari::notes
