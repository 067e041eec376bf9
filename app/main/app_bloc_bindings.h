// AppBlocBindings: the application state holder's ports over the process-wide managers, the call
// layer and the signed-in session's holders. The holder is built before the session's holders
// exist, so the ports that reach the user and call holders forward to them once the session has
// bound them, and reach nothing before or after. UI thread only; owned by the signed-in session,
// which unbinds it before the holders it points to go.
#pragma once

#include <memory>

#include "app/bloc/app_bloc_ports.h"

namespace vennari {

class AppBloc;
class UserBloc;
class SessionPorts;
namespace sip {
class CallManager;
}
namespace callbloc {
class CallBloc;
class DeskPhoneBloc;
}  // namespace callbloc

class AppBlocBindings {
public:
    // `calls` and `sessionPorts` (where the thread directory is looked up) outlive this.
    AppBlocBindings(sip::CallManager& calls, SessionPorts& sessionPorts);
    ~AppBlocBindings();
    AppBlocBindings(const AppBlocBindings&) = delete;
    AppBlocBindings& operator=(const AppBlocBindings&) = delete;

    // What the application state holder is built with; valid for this object's life.
    appbloc::Ports ports();
    // Readiness points the registration manager's events at `appBloc`.
    void bindApp(AppBloc& appBloc);
    // The holders the ports forward to; null unbinds.
    void bindUser(UserBloc* user);
    void bindCalls(callbloc::CallBloc* calls, callbloc::DeskPhoneBloc* deskPhone);
    // The call layer goes: its registration events and call-event feed let go of the holder.
    void endCallLayer();

private:
    class CallManagerPort;
    class CallSlot;
    class DeskPhoneSlot;
    class PlainPorts;
    class UserSlot;
    class AssistantPort;
    class Feeds;
    class CallEventFeed;

    sip::CallManager& _calls;
    std::unique_ptr<CallManagerPort> _callPort;
    std::unique_ptr<CallSlot> _callSlot;
    std::unique_ptr<DeskPhoneSlot> _deskPhoneSlot;
    std::unique_ptr<PlainPorts> _plain;
    std::unique_ptr<UserSlot> _userSlot;
    std::unique_ptr<AssistantPort> _assistant;
    std::unique_ptr<Feeds> _feeds;
    std::unique_ptr<CallEventFeed> _callEvents;
};

}  // namespace vennari
