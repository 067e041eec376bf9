// CallSession: the call core that several screen families share. It binds the call sounds and the
// inbound ringing to the process's call manager, builds the call state holder over the call
// layer's port and its adapters to the user, the application holder and the services, the
// recording control with its service, consent and facts, the desk-phone click-to-call holder, the
// call button's port, the CRM opener, and the assistant panel's call facts; and it starts the call
// layer with the fetched user's SIP account. Its handle on the call layer empties when the layer
// ends, so nothing reaches the call manager afterwards.
//
// The signed-in session builds it after the user holder and before every family binding, and
// destroys it after them. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/state/subscription.h"

namespace vennari {

class AppBloc;
class UserBloc;
class SessionPorts;
class ToneChannel;
class DtmfTones;
namespace channels {
class BinaryMessenger;
}
namespace sip {
class CallManager;
class CallSoundEffectManager;
class DesktopInboundCallManager;
}  // namespace sip
namespace callbloc {
class CallBloc;
class CallManagerLayer;
class KestraCallFacts;
class DeskPhoneBloc;
class UserBlocCallFacts;
class AppBlocCallEvents;
class AppPostCallScreens;
class ServiceRecordingSignals;
class ServiceCallIds;
class ServiceCallContacts;
class AssistantPlanRegistry;
class AssistantInsightsSaver;
class CrmLinkOpener;
}  // namespace callbloc
namespace dial {
class CallRecordingBloc;
class CallRecordingService;
class ServiceRecordingConsent;
class UserBlocRecordingFacts;
class CallBlocRecordingCalls;
class RecordingCalls;
}  // namespace dial

// The call manager while the call layer is up; null once it has ended. Copies share one slot.
class CallLayerHandle {
public:
    CallLayerHandle() = default;
    explicit CallLayerHandle(sip::CallManager& calls)
        : _slot(std::make_shared<sip::CallManager*>(&calls)) {}
    sip::CallManager* get() const { return _slot ? *_slot : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    // Empties every copy.
    void end() {
        if (_slot)
            *_slot = nullptr;
    }

private:
    std::shared_ptr<sip::CallManager*> _slot;
};

class CallSession {
public:
    struct Parts {
        sip::CallManager* calls = nullptr;  // the process's; outlives the session
        AppBloc* app = nullptr;             // outlives the session
        UserBloc* user = nullptr;           // outlives this
        SessionPorts* ports = nullptr;      // the live feed's facts are read through it
        channels::BinaryMessenger* messenger = nullptr;  // the tones' channel; may be null
        std::string sipEndpoint;
        // Opens a finished call's details page (the post-call screens).
        std::function<void(nlohmann::ordered_json arguments)> showCallDetails;
        // The recording control's notices.
        std::function<void(const std::string& text)> toast;
        // The call state holder's notices (an unknown extension, a failed merge or transfer).
        std::function<void(const std::string& text)> callNotice;
        // Shows the keypad's call view: a ring that brings the window back shows the call.
        std::function<void()> showCall;
        // Analytics events of the call state holder, without properties.
        std::function<void(const std::string& event)> track;
    };

    explicit CallSession(Parts parts);
    ~CallSession();
    CallSession(const CallSession&) = delete;
    CallSession& operator=(const CallSession&) = delete;

    callbloc::CallBloc& callBloc() { return *_callBloc; }
    callbloc::DeskPhoneBloc& deskPhone() { return *_deskPhone; }
    dial::CallRecordingBloc& recording() { return *_recording; }
    callbloc::ServiceRecordingSignals& participantEvents() { return *_recordingSignals; }
    callbloc::UserBlocCallFacts& callUser() { return *_callUser; }
    callbloc::ServiceCallContacts& callContacts() { return *_callContacts; }
    callbloc::CallManagerLayer& layer() { return *_callLayer; }
    ToneChannel& tones() { return *_tones; }
    DtmfTones& keyTones() { return *_dtmf; }
    callbloc::KestraCallFacts& kestraFacts();
    // The desktop's browser (and the browser extension) behind CRM links: the call state
    // holder's, and those the screens open into the CRM.
    callbloc::CrmLinkOpener& crmLinks();
    // The call manager while the call layer is up.
    const CallLayerHandle& handle() const { return _handle; }
    // A call is up in the call layer; false once the call layer has ended.
    bool hasActiveCalls() const;

    // At exit: the call state holder stops hearing the call layer, the layer's hooks into the
    // session are unbound, and the handle empties. Idempotent.
    void endCallLayer();

private:
    class RecordingCallsSlot;
    class CrmOpener;
    class Facts;

    void bindRinging(channels::BinaryMessenger* messenger, std::function<void()> showCall);
    void startDeskPhone();
    void unbindCallLayer();

    sip::CallManager& _calls;
    UserBloc& _user;
    SessionPorts& _ports;
    CallLayerHandle _handle;
    // The call sounds and the inbound ringing, which the call layer calls while it exists; its
    // end (or this session's) unbinds them first.
    std::unique_ptr<ToneChannel> _tones;
    std::unique_ptr<DtmfTones> _dtmf;
    std::unique_ptr<sip::CallSoundEffectManager> _sounds;
    std::unique_ptr<sip::DesktopInboundCallManager> _ringing;
    // The call state holder and what it is built from; the holder goes first.
    std::unique_ptr<callbloc::CallManagerLayer> _callLayer;
    std::unique_ptr<callbloc::UserBlocCallFacts> _callUser;
    std::unique_ptr<callbloc::AppBlocCallEvents> _callApp;
    std::unique_ptr<callbloc::AppPostCallScreens> _postCallScreens;
    std::unique_ptr<callbloc::ServiceRecordingSignals> _recordingSignals;
    std::unique_ptr<callbloc::ServiceCallIds> _callIds;
    std::unique_ptr<callbloc::ServiceCallContacts> _callContacts;
    std::unique_ptr<callbloc::AssistantPlanRegistry> _planRegistry;
    std::unique_ptr<callbloc::AssistantInsightsSaver> _insightsSaver;
    // The browser behind the call state holder's CRM links: outlives the holder.
    std::unique_ptr<CrmOpener> _crm;
    // The recording control, which the call state holder drives and which reads the holder's
    // calls back through the slot: it outlives the holder.
    std::unique_ptr<RecordingCallsSlot> _recordingCallsSlot;
    std::unique_ptr<dial::UserBlocRecordingFacts> _recordingUser;
    std::unique_ptr<dial::CallRecordingService> _recordingRequests;
    std::unique_ptr<dial::ServiceRecordingConsent> _recordingConsent;
    std::unique_ptr<dial::CallRecordingBloc> _recording;
    std::unique_ptr<callbloc::CallBloc> _callBloc;
    // Drives the call state holder: goes before it.
    std::unique_ptr<callbloc::DeskPhoneBloc> _deskPhone;
    std::unique_ptr<dial::CallBlocRecordingCalls> _recordingCalls;
    std::vector<Subscription> _listeners;
    // Reads the holders above when called; goes before them.
    std::unique_ptr<Facts> _kestraFacts;
};

}  // namespace vennari
