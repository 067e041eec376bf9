// The voicemail list's data path over the domain VoicemailService (pages of 50, never from the
// cache): the pass-through repository the list's state holder and its use cases call. UI thread;
// stateless.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/features/history/data/call_activity/history_context.h"
#include "app/services/domain/voicemail_service.h"

namespace vennari {

class VoicemailRepository {
public:
    explicit VoicemailRepository(std::shared_ptr<VoicemailService> service)
        : service(std::move(service)) {}
    // Each passes the service's answer on and rethrows its failure after one console line.
    QCoro::Task<std::optional<VoicemailSyncResult>> syncVoicemails(
        std::optional<std::string> cursor);
    QCoro::Task<bool> markAsRead(std::string id);
    QCoro::Task<bool> deleteVoicemail(std::string id);
    std::shared_ptr<VoicemailService> service;
};

}  // namespace vennari
