/*
 * Forwards the voicemail requests to the service and logs their failures. Each method starts the
 * service's task, wraps it in the shared helper that logs and rethrows, and awaits the result, so
 * callers see the same answer or exception the service gave.
 */
#include "app/features/history/data/voicemail/voicemail_repository.h"

#include <exception>

#include "app/loggers/app_logger.h"

namespace vennari {

namespace {

// The service's answer to `call`; its failure is rethrown after one console line, `what`
// followed by the failure's text.
template <class T>
QCoro::Task<T> passOn(QCoro::Task<T> call, const char* what) {
    try {
        // The await has to sit inside the try block: a failure of the task is thrown here, not
        // where the task was created.
        T result = co_await std::move(call);
        co_return result;
    } catch (const std::exception& e) {
        Log::printWrapped(std::string(what) + e.what());
        // Rethrows the caught exception itself, so its original type is kept for the caller.
        throw;
    }
}

}  // namespace

QCoro::Task<std::optional<VoicemailSyncResult>> VoicemailRepository::syncVoicemails(
    std::optional<std::string> cursor) {
    // Keeps the service alive until the request ends, even if the repository is destroyed
    // meanwhile. The other two methods do the same.
    auto held = service;
    auto pending = passOn(held->syncVoicemails(std::move(cursor)), "Error syncing voicemails: ");
    std::optional<VoicemailSyncResult> result = co_await std::move(pending);
    co_return result;
}

QCoro::Task<bool> VoicemailRepository::markAsRead(std::string id) {
    auto held = service;
    auto pending = passOn(held->markAsRead(std::move(id)), "Error marking voicemail as read: ");
    const bool done = co_await std::move(pending);
    co_return done;
}

QCoro::Task<bool> VoicemailRepository::deleteVoicemail(std::string id) {
    auto held = service;
    auto pending = passOn(held->deleteVoicemail(std::move(id)), "Error deleting voicemail: ");
    const bool done = co_await std::move(pending);
    co_return done;
}

}  // namespace vennari
