// AppBlocBindings: the application state holder's ports over the process-wide managers, the call
// layer and the ports other families publish. The session's user and call holders are no ports:
// they are built over the application state holder and attach themselves to it. UI thread only;
// owned by the signed-in session.
#pragma once

#include <memory>

#include "app/bloc/app_bloc_ports.h"

namespace vennari {

class AppBloc;
class SessionPorts;
namespace sip {
class CallManager;
}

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
    // The call layer goes: its registration events and call-event feed let go of the holder.
    void endCallLayer();

private:
    class CallManagerPort;
    class PlainPorts;
    class AssistantPort;
    class Feeds;
    class CallEventFeed;

    sip::CallManager& _calls;
    std::unique_ptr<CallManagerPort> _callPort;
    std::unique_ptr<PlainPorts> _plain;
    std::unique_ptr<AssistantPort> _assistant;
    std::unique_ptr<Feeds> _feeds;
    std::unique_ptr<CallEventFeed> _callEvents;
};

}  // namespace vennari
