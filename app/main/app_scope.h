// The application scope: the managers and application-wide services that views' state holders
// are built from, one per QML engine. The entry point creates it and attaches it to the view's
// engine; a face reaches it through ScopeOf<AppScope> (scoped_face.h), and a view test attaches one
// built from fakes. UI thread only; owned by the engine it is attached to.
#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "app/bloc/app_bloc_ports.h"
#include "app/core/navigation/router.h"
#include "app/core/state/engine_scope.h"
#include "app/features/auth/bloc/sign_in_ports.h"
#include "app/main/secondary_window.h"
#include "platform/channels/binary_messenger.h"

class QQmlEngine;

namespace vennari {

class AppBloc;
class AppSession;
class BadgeOverlayCubit;
class BottomNavCubit;
class Clock;
class VennariKit;
namespace platform {
class DeepLinkReceiver;
}

class AppScope : public QObject, public EngineScope<AppScope> {
    Q_OBJECT
public:
    // Takes ownership of the messenger; `clock` and what `ports` point to must outlive the
    // scope. The ports are the subsystems the application state holder drives (null where one
    // is not there); its shell port is always this scope's navigation.
    AppScope(std::unique_ptr<channels::BinaryMessenger> messenger, Clock& clock,
             appbloc::Ports ports = {}, ShellNavigation::Hooks hooks = {});
    ~AppScope() override;

    channels::BinaryMessenger& messenger() { return *_messenger; }
    Clock& clock() { return _clock; }
    VennariKit& kit() { return *_kit; }
    // The runner's delivery of the URL scheme's links (the start link, then every later one).
    platform::DeepLinkReceiver& deepLinks() { return *_deepLinks; }
    Router& router() { return *_router; }
    BottomNavCubit& tabs() { return *_tabs; }
    ShellNavigation& navigation() { return *_navigation; }
    AppBloc& appBloc() { return *_appBloc; }
    BadgeOverlayCubit& badgeOverlay() { return *_badgeOverlay; }
    // Set by the entry point when the process runs a secondary window.
    void setSecondaryWindow(SecondaryWindow window) { _secondaryWindow = std::move(window); }
    const std::optional<SecondaryWindow>& secondaryWindow() const { return _secondaryWindow; }
    // What the splash check and the sign-in and sign-out screens use; empty until the entry
    // point (or a test) sets it; without a token load the splash checks nothing.
    void setSignIn(auth::SignInPorts ports) { _signIn = std::move(ports); }
    const auth::SignInPorts& signIn() const { return _signIn; }
    // The signed-in application's holders, which the entry point builds over this scope's
    // application state holder (whose ports point into it); destroyed before that holder.
    void adoptSession(std::unique_ptr<AppSession> session);
    AppSession* session() const { return _session.get(); }

private:
    // Members are destroyed in reverse order of declaration: a later one may use an earlier
    // one for its whole life (the kit sends through the messenger), so each new manager or
    // state holder goes below what it uses.
    std::unique_ptr<channels::BinaryMessenger> _messenger;
    Clock& _clock;
    std::unique_ptr<VennariKit> _kit;
    std::unique_ptr<platform::DeepLinkReceiver> _deepLinks;
    std::unique_ptr<Router> _router;
    std::unique_ptr<BottomNavCubit> _tabs;
    std::unique_ptr<ShellNavigation> _navigation;
    std::unique_ptr<AppBloc> _appBloc;
    std::unique_ptr<BadgeOverlayCubit> _badgeOverlay;
    std::optional<SecondaryWindow> _secondaryWindow;
    auth::SignInPorts _signIn;
    // The user state holder of a scope without a session (views tested on their own, a
    // secondary window): sign-in leads straight to readiness. Detached once a session is adopted.
    std::unique_ptr<appbloc::UserBloc> _interimUser;
    Subscription _interimAttached;
    std::unique_ptr<AppSession> _session;
};

}  // namespace vennari
