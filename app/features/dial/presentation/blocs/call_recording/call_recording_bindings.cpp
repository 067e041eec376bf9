#include "app/features/dial/presentation/blocs/call_recording/call_recording_bindings.h"

#include "app/bloc/call/call_bloc.h"
#include "app/bloc/user_bloc.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/call_record_services.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari::dial {

std::optional<callbloc::CallInfo> CallBlocRecordingCalls::currentCall() const {
    return _calls.state().call;
}

std::optional<callbloc::CallInfo> CallBlocRecordingCalls::findCall(const std::string& id) const {
    const auto& s = _calls.state();
    if (s.call && s.call->id == id)
        return s.call;
    for (const auto& c : s.calls)
        if (c.id == id)
            return c;
    return std::nullopt;
}

void CallBlocRecordingCalls::recordingStarted(const std::string& id) {
    _calls.add(callbloc::CallRecordingStartedEvent{id});
}

bool UserBlocRecordingFacts::hasCallRecordingPermission() const {
    return _user.hasCallRecordingPermission();
}
bool UserBlocRecordingFacts::hasCompanyCallRecordingPermission() const {
    return _user.hasCompanyCallRecordingPermission();
}
bool UserBlocRecordingFacts::hasCompanyCallRecordingConsent() const {
    return _user.hasCompanyCallRecordingConsent();
}
bool UserBlocRecordingFacts::userAutoCallRecording() const {
    return _user.userAutoCallRecording();
}
bool UserBlocRecordingFacts::canPauseResume() const {
    return _user.canPauseResume();
}
std::string UserBlocRecordingFacts::companyCallRecordingConsentMessage() const {
    return _user.companyCallRecordingConsentMessage().value_or("");
}

QCoro::Task<std::optional<bool>> ServiceRecordingConsent::save(callbloc::CallInfo call,
                                                               bool granted) {
    auto userTask = ServiceClient::userId();
    const auto userId = co_await std::move(userTask);
    if (!userId || userId->empty()) {
        Log::d("CallConsentService: save skipped — user ID not found");
        co_return std::nullopt;
    }
    auto customerTask = ServiceClient::customerId();
    const auto customerId = co_await std::move(customerTask);
    if (!customerId || customerId->empty()) {
        Log::d("CallConsentService: save skipped — customer ID not found");
        co_return std::nullopt;
    }
    const bool queue = !call.queueInteractionId.empty();
    if (!queue && ascii::trimmed(call.cdrCallId).empty()) {
        Log::d("CallConsentService: save skipped — CDR Call ID not available");
        co_return std::nullopt;
    }
    const auto party =
        call.participants.empty() ? callbloc::Json::object() : call.participants.front();
    auto text = [&](const char* key) {
        const auto it = party.find(key);
        return it != party.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto name = ascii::trim(text("fullName"));
    if (name.empty())
        name = ascii::trim(text("firstName") + " " + text("lastName"));
    CallConsentService::Consent consent{.callId = call.lumoraCallId,
                                        .userCallDataId = call.cdrCallId,
                                        .consentGranted = granted,
                                        .contactId = std::nullopt,
                                        .contactName = name.empty() ? "Unknown" : name,
                                        .contactNumber = text("formattedPhoneNumber"),
                                        .interactionId = call.queueInteractionId};
    if (const auto id = text("id"); !id.empty())
        consent.contactId = id;
    try {
        auto pending = CallConsentService().saveDeskphoneCallRecordingConsent(consent);
        co_return co_await std::move(pending);
    } catch (...) {
        Log::d("CallConsentService: " + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

}  // namespace vennari::dial
