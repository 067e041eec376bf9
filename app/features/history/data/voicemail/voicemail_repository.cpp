#include "app/features/history/data/voicemail/voicemail_repository.h"

#include "app/loggers/app_logger.h"

namespace vennari {

QCoro::Task<std::optional<VoicemailSyncResult>> VoicemailRepository::syncVoicemails(
    std::optional<std::string> cursor) {
    auto held = service;
    try {
        auto pending = held->syncVoicemails(std::move(cursor));
        std::optional<VoicemailSyncResult> result = co_await std::move(pending);
        co_return result;
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error syncing voicemails: ") + e.what());
        throw;
    }
}

QCoro::Task<bool> VoicemailRepository::markAsRead(std::string id) {
    auto held = service;
    try {
        auto pending = held->markAsRead(std::move(id));
        const bool done = co_await std::move(pending);
        co_return done;
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error marking voicemail as read: ") + e.what());
        throw;
    }
}

QCoro::Task<bool> VoicemailRepository::deleteVoicemail(std::string id) {
    auto held = service;
    try {
        auto pending = held->deleteVoicemail(std::move(id));
        const bool done = co_await std::move(pending);
        co_return done;
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error deleting voicemail: ") + e.what());
        throw;
    }
}

}  // namespace vennari
