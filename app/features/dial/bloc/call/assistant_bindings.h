// The call state holder's ports bound to the assistant's core: the process's record of what
// happened to each call (the executed-plan registry) and the hang-up saver of contact plans.
// UI thread.
#pragma once

#include <memory>

#include "app/features/dial/bloc/call/call_bloc_ports.h"

namespace vennari {
class PostCallInsightsSaver;
}  // namespace vennari

namespace vennari::callbloc {

// Every mark and question goes to the process-wide registry that the assistant's panel, its
// post-call chain and the hang-up saver read.
class AssistantPlanRegistry final : public ExecutedCallPlanRegistry {
public:
    void markRecordingStartedForCall(const std::string& cdrCallId) override;
    void markCallEndedWithoutRecording(const std::string& cdrCallId) override;
    void clearRecordingConsentDeniedForCall(const std::string& cdrCallId) override;
    void markRecordingConsentDeniedForCall(const std::string& cdrCallId) override;
    bool wasRecordingConsentDeniedForCall(const std::string& cdrCallId) const override;
    bool wasRecordingStartedForCall(const std::string& cdrCallId) const override;
    void openSummaryEditWindow(const std::string& cdrCallId) override;
    void grantPostCallDetailsEdit(const std::string& cdrCallId) override;
};

// Starts the assistant's saver for an ended call without waiting; the saver logs its outcome.
class AssistantInsightsSaver final : public PostCallInsightsSaver {
public:
    // Over the saver given, which outlives this binding.
    explicit AssistantInsightsSaver(vennari::PostCallInsightsSaver& saver);
    // Over a saver of its own: the service's assistant data, the local insight records and the
    // subscription manager's call-plan events.
    static std::unique_ptr<AssistantInsightsSaver> forApplication();
    ~AssistantInsightsSaver() override;
    void ensureSavedForEndedCall(EndedCall call) override;
    void resaveForMergedConference(std::string contactId, std::string phone) override;

private:
    struct Owned;
    std::unique_ptr<Owned> _owned;
    vennari::PostCallInsightsSaver* _saver = nullptr;
};

}  // namespace vennari::callbloc
