/*
 * Translates between the live feed's own value types and the contact, consent, recording and
 * dialog types used around it, and gives the feed access to one softphone call. The conversions
 * are stateless, and for enums a value with no counterpart falls back to a neutral result.
 * SoftphoneCallOfFeed locks its weak pointer anew for each access, so a read and a later write may
 * find different answers if the call ends between them.
 */
#include "app/features/history/presentation/history_bindings.h"

#include <utility>
#include <vector>

#include "app/sip/call_layer/call.h"

namespace vennari {

AppModalView voicemailDownloadedModal(const std::string& folder,
                                      std::function<void(const std::string&)> openFolder) {
    std::vector<AppModalButton> buttons;
    buttons.push_back({"Cancel", false, "", nullptr});
    // The action owns copies of the folder and the callback, since the modal outlives this
    // function's arguments.
    buttons.push_back({"Show File", true, "", [folder, openFolder = std::move(openFolder)] {
                           if (openFolder)
                               openFolder(folder);
                       }});
    return AppModal::alert("Download Complete", "Your voicemail has been downloaded successfully.",
                           std::move(buttons));
}

LiveFeedContact liveFeedContactOf(const Contact& contact) {
    return {contact.id, contact.entity, contact.deeplinkUrl.value_or("")};
}

Contact crmContactOf(const LiveFeedContact& contact) {
    Contact crm;
    crm.id = contact.id;
    crm.entity = contact.entity;
    // The feed writes "no link" as an empty string, the contact as an unset optional; this check
    // keeps an empty link from becoming a set one.
    if (!contact.deeplinkUrl.empty())
        crm.deeplinkUrl = contact.deeplinkUrl;
    return crm;
}

LiveFeedConsent liveFeedConsentOf(callbloc::RecordingControl::ConsentType answer) {
    using Answer = callbloc::RecordingControl::ConsentType;
    // DISMISS leaves the switch and shares the final return with any value outside the
    // enumerators.
    switch (answer) {
        case Answer::YES:
            return LiveFeedConsent::yes;
        case Answer::NO:
            return LiveFeedConsent::no;
        case Answer::DISMISS:
            break;
    }
    return LiveFeedConsent::dismiss;
}

dial::CallRecordingEnum recordingStatusOf(RecordingStateChange change) {
    switch (change) {
        case RecordingStateChange::consentRequired:
            return dial::CallRecordingEnum::CONSENT_REQUIRED;
        case RecordingStateChange::none:
            break;
    }
    return dial::CallRecordingEnum::NONE;
}

std::string SoftphoneCallOfFeed::lumoraCallId() const {
    auto call = _call.lock();
    return call ? call->lumoraCallId() : std::string();
}

std::string SoftphoneCallOfFeed::cdrCallId() const {
    auto call = _call.lock();
    return call ? call->cdrCallId : std::string();
}

void SoftphoneCallOfFeed::setCachedLumoraCallId(const std::string& id) {
    if (auto call = _call.lock())
        call->lumoraCallIdOverride = id;
}

OptText SoftphoneCallOfFeed::campaignId() const {
    auto call = _call.lock();
    return call ? call->campaignId : std::nullopt;
}

OptText SoftphoneCallOfFeed::campaignName() const {
    auto call = _call.lock();
    return call ? call->campaignName : std::nullopt;
}

void SoftphoneCallOfFeed::setCampaign(OptText id, OptText name) {
    // One lock covers both fields, so id and name land on the same call or are both dropped.
    if (auto call = _call.lock()) {
        call->campaignId = std::move(id);
        call->campaignName = std::move(name);
    }
}

}  // namespace vennari
