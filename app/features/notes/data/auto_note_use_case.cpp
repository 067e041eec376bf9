/*
 * Binds each AutoNote operation to a call on `AutoNoteService` and turns the service's answer into
 * the app's own models. Each lambda makes its own service object, which lives in the coroutine
 * until the answer has arrived, so the operations share no state. Generated types are converted by
 * way of their JSON.
 */
#include "app/features/notes/data/auto_note_use_case.h"

#include <utility>

#include "app/services/domain/small_services.h"

namespace vennari::notes {

AutoNoteUseCase autoNoteServiceUseCase() {
    AutoNoteUseCase use;
    use.fetchTemplates = []() -> QCoro::Task<std::vector<AutoNoteTemplate>> {
        AutoNoteService service;
        auto pending = service.fetchAutoNoteTemplate();
        const auto answer = co_await std::move(pending);
        std::vector<AutoNoteTemplate> out;
        // No answer and an answer without a list both give an empty result; null entries are
        // passed over so that the dereference is valid.
        if (answer && answer->autonoteTemplates)
            for (const auto& t : *answer->autonoteTemplates)
                if (t)
                    out.push_back(AutoNoteTemplate::fromJson(t->toJson()));
        co_return out;
    };
    use.createAutonote =
        [](std::string templateId, std::string cdrCallId,
           std::optional<std::string> contactId) -> QCoro::Task<std::optional<AutoNote>> {
        AutoNoteService service;
        auto pending = service.createAutonote(std::move(contactId), std::move(templateId),
                                              std::move(cdrCallId));
        const auto answer = co_await std::move(pending);
        // An accepted request may still carry no note, so all three levels are checked before the
        // value is read.
        if (!answer || !answer->success || !answer->value.autonote)
            co_return std::nullopt;
        co_return AutoNote::fromJson(answer->value.autonote->toJson());
    };
    use.getAutonote = [](std::string cdrCallId) -> QCoro::Task<std::optional<AutoNote>> {
        AutoNoteService service;
        auto pending = service.getAutonote(std::move(cdrCallId));
        const auto answer = co_await std::move(pending);
        if (!answer || !answer->autonote)
            co_return std::nullopt;
        co_return AutoNote::fromJson(answer->autonote->toJson());
    };
    use.updateAutonote = [](std::string text, std::string status,
                            std::string cdrCallId) -> QCoro::Task<AutoNoteUpdate> {
        AutoNoteService service;
        auto pending =
            service.updateAutonote(std::move(text), std::move(status), std::move(cdrCallId));
        const auto answer = co_await std::move(pending);
        if (answer && answer->success)
            co_return AutoNoteUpdate{
                // An accepted update without a value, or with a value that has no message, still
                // reads as "success".
                true, answer->value ? answer->value->message.value_or("success") : "success"};
        std::string message = "fail";
        // Only the first error is reported; "fail" remains when there is no answer or the error
        // list is missing or empty.
        if (answer && answer->errors && !answer->errors->empty())
            message = answer->errors->front().message;
        co_return AutoNoteUpdate{false, message};
    };
    use.recordingUrl = [](std::string callId) -> QCoro::Task<std::optional<std::string>> {
        AutoNoteService service;
        auto pending = service.getCallRecordingUrl(std::move(callId));
        co_return co_await std::move(pending);
    };
    return use;
}

}  // namespace vennari::notes
