// AppSession: the signed-in application. It hands the application state holder its ports, then,
// once that holder exists, builds in order the user holder, the presence holder with its scope,
// the shell services, the call session (the call core that several families share) and the list
// of family bindings, each of which builds its holders and hooks from the session's context and
// attaches its scope; it destroys them in reverse. The user and call holders attach themselves
// to the application holder. The fetched user's SIP account starts the call layer.
// The entry point creates one before the application scope and gives it to the scope, which
// destroys it before the application state holder. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/bloc/app_bloc_ports.h"
#include "app/core/session/family_bindings.h"
#include "app/features/auth/bloc/sign_in_ports.h"

class QQmlEngine;

namespace vennari {

class AppBloc;
class AppBlocBindings;
class AppShellServices;
class UserBloc;
class PresenceBloc;
namespace sip {
class CallManager;
}
namespace callbloc {
class CallBloc;
class KestraCallFacts;
}  // namespace callbloc

class AppSession {
public:
    // The SIP side's settings of the build.
    struct CallSettings {
        std::string endpoint;                // the SIP edge, "wss://host:port/ws"
        std::vector<std::string> caFiles;    // extra trust anchors of its certificate
        std::vector<std::string> stunHosts;  // asked on port 19302
        // The local addresses ICE gathers on; empty: every interface. A SIP edge whose media
        // relay listens on loopback only (the sandbox) is reached from loopback only.
        std::vector<std::string> iceAddresses;
    };

    // `calls` is the process's call manager; it must outlive the session.
    AppSession(sip::CallManager& calls, CallSettings settings);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // What the application state holder is built with; valid for the session's life.
    appbloc::Ports ports();
    // Creates the holders over `appBloc` and attaches the families' scopes to `engine`.
    void start(AppBloc& appBloc, QQmlEngine& engine);
    // The sign-in screens' presence hooks, bound to the user state holder.
    void bindPresence(auth::SignInPorts& ports);
    // At exit, while the toolkit still runs: unbinds the call layer and ends the process's call
    // manager (its sockets are toolkit objects, which must not outlive the application object).
    // Nothing reaches the call layer through the session afterwards.
    void endCallLayer();

    UserBloc* userBloc() const { return _userBloc.get(); }
    PresenceBloc* presenceBloc() const { return _presenceBloc.get(); }
    callbloc::CallBloc* callBloc() const;
    // A call is up in the call layer; false once the call layer has ended.
    bool hasActiveCalls() const;
    // The shell's SMS hooks: whether the signed-in user may use messages (false before the
    // user's holder exists), the user's stored thread of a number (none before the messages
    // family's thread directory exists), and storing a thread that a notification named better.
    bool hasSmsPermission() const;
    QCoro::Task<std::optional<Thread>> findThreadByNumber(std::string number);
    void saveThread(const Thread& thread);
    // What the assistant panel's automatic openings read of the calls and the user; null before
    // the session starts.
    callbloc::KestraCallFacts* kestraFacts() const;
    // The families' bindings, in the order they were built (empty before the start).
    std::vector<std::string_view> familyNames() const { return _families.names(); }

private:
    sip::CallManager& _calls;
    CallSettings _settings;
    SessionPorts _ports;
    std::unique_ptr<AppBlocBindings> _appPorts;
    std::unique_ptr<UserBloc> _userBloc;
    Subscription _userAttached, _callsAttached;  // the holders attached to the app holder
    std::unique_ptr<PresenceBloc> _presenceBloc;
    std::unique_ptr<AppShellServices> _shell;
    std::unique_ptr<CallSession> _callSession;
    std::unique_ptr<SessionContext> _context;
    FamilyBindings _families;
    bool _callLayerEnded = false;
};

}  // namespace vennari
