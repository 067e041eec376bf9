/*
 * Sends one note as a GraphQL mutation and folds each way it can end into a success flag with a
 * message. A refusal by the service and a thrown error both become a failed answer, so callers
 * such as the notes panel need no handler of their own.
 */
#include "app/features/notes/data/note_service.h"

#include <exception>
#include <utility>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"

namespace vennari::notes {

QCoro::Task<NoteService::Answer> NoteService::createNote(
    Note note, std::optional<std::string> categoryEntity,
    std::optional<std::string> categoryExternalId) {
    try {
        // Missing optional fields go out as empty strings and a missing subject as "Call Note",
        // while the category's external id and entity stay none when absent.
        auto pending = graphql::Mutation::createNote(graphql::InputCreateNoteInput({
            .sessionId = note.sessionId,
            .callCategory = note.callCategory.value_or(""),
            .subject = note.subject.value_or("Call Note"),
            .contactId = note.contactId.value_or(""),
            .notes = note.notes,
            .participantPhoneNumber = note.participantPhoneNumber.value_or(""),
            .callCategoryExternalId = std::move(categoryExternalId),
            .callCategoryEntity = std::move(categoryEntity),
        }));
        const auto result = co_await std::move(pending);
        if (result.success)
            co_return NoteService::Answer{true, "Note saved"};
        // This text stands when the service gives no error or its first error has an empty
        // message.
        std::string reason = "the service refused the note";
        if (result.errors && !result.errors->empty() && !result.errors->front().message.empty())
            reason = result.errors->front().message;
        Log::d("NoteService: createNote failed: " + reason);
        co_return NoteService::Answer{false, reason};
    } catch (...) {
        // Catches everything, so errors not derived from `std::exception` also end as a failed
        // answer.
        const auto reason = errorText(std::current_exception());
        Log::d("NoteService: createNote failed: " + reason);
        co_return NoteService::Answer{false, reason};
    }
}

}  // namespace vennari::notes
