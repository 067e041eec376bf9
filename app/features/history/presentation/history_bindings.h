// The conversions the signed-in session needs to bind the live feed's ports: the feed's own
// contact, consent and recording-change types against the contacts, the call state holder and the
// recording control, and the active softphone call as the feed reads and writes it.
// UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/bloc/app_modal.h"
#include "app/entities/models/contact.h"
#include "app/features/dial/bloc/call/call_bloc_ports.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"
#include "app/features/history/bloc/live_feed/live_feed_bloc.h"

namespace vennari::sip {
class Call;
}

namespace vennari {

// The contact as the feed keeps it: its id, CRM entity and CRM link (empty when it has none).
LiveFeedContact liveFeedContactOf(const Contact& contact);
// The contact the call state holder's CRM opener is given for a feed contact.
Contact crmContactOf(const LiveFeedContact& contact);
// The consent banner's answer as the feed reads it.
LiveFeedConsent liveFeedConsentOf(callbloc::RecordingControl::ConsentType answer);
// The recording status the feed's consent answer asks for.
dial::CallRecordingEnum recordingStatusOf(RecordingStateChange change);

// The notice of a finished voicemail download: "Show File" hands the folder to `openFolder`,
// "Cancel" only closes it.
AppModalView voicemailDownloadedModal(const std::string& folder,
                                      std::function<void(const std::string&)> openFolder);

// The feed's view of one live softphone call. It holds the call weakly: once the call layer lets
// the call go, every read is empty and every write is dropped.
class SoftphoneCallOfFeed final : public LiveFeedActiveCall {
public:
    void point(std::weak_ptr<sip::Call> call) { _call = std::move(call); }
    std::string lumoraCallId() const override;
    std::string cdrCallId() const override;
    void setCachedLumoraCallId(const std::string& id) override;
    OptText campaignId() const override;
    OptText campaignName() const override;
    void setCampaign(OptText id, OptText name) override;

private:
    std::weak_ptr<sip::Call> _call;
};

}  // namespace vennari
