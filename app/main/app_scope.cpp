#include "app/main/app_scope.h"

#include <QQmlEngine>
#include <stdexcept>

#include "app/bloc/app_bloc.h"
#include "app/bloc/modal_overlay_bloc.h"
#include "app/features/home/bloc/bottom_nav_cubit.h"
#include "app/main/app_session.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "kit/call_reconnection_player.h"
#include "kit/vennari_kit.h"
#include "platform/clock/clock.h"
#include "platform/deep_links/deep_links.h"

namespace vennari {
namespace {

// Stands in for the user state holder in a scope built without one (views tested on their
// own): a signed-in user is taken as ready at once, so the dial pad follows sign-in.
class ReadyAtSignIn final : public appbloc::UserBloc {
public:
    void bind(AppBloc* bloc) { _bloc = bloc; }
    void startUserInit() override {
        if (_bloc)
            _bloc->add(AppReadyToDialEvent{});
    }
    void setFetchedUserValue() override {}

private:
    AppBloc* _bloc = nullptr;
};

}  // namespace

AppScope::AppScope(std::unique_ptr<channels::BinaryMessenger> messenger, Clock& clock,
                   appbloc::Ports ports, ShellNavigation::Hooks hooks)
    : _messenger(std::move(messenger)),
      _clock(clock),
      _kit(std::make_unique<VennariKit>(_messenger.get())),
      _deepLinks(std::make_unique<platform::DeepLinkReceiver>(_messenger.get())),
      _router(std::make_unique<Router>(clock)),
      _tabs(std::make_unique<BottomNavCubit>()),
      _navigation(std::make_unique<ShellNavigation>(*_router, *_tabs, std::move(hooks))) {
    // The runner's power and session events arrive on this messenger; the call layer's
    // reconnection ping goes out on it.
    DesktopAppLifecycleTracker::setMessenger(_messenger.get());
    CallReconnectionPlayer::instance().setMessenger(_messenger.get());
    ports.shell = _navigation.get();
    _appBloc = std::make_unique<AppBloc>(clock, ports);
    // Until a session is adopted; a session's own user holder attaches over it.
    auto interim = std::make_unique<ReadyAtSignIn>();
    interim->bind(_appBloc.get());
    _interimAttached = _appBloc->attachUser(*interim);
    _interimUser = std::move(interim);
    _navigation->setAppBloc(_appBloc.get());
    _badgeOverlay = std::make_unique<BadgeOverlayCubit>(*_appBloc, clock);
}

AppScope::~AppScope() {
    DesktopAppLifecycleTracker::releaseMessenger(_messenger.get());
    CallReconnectionPlayer::instance().releaseMessenger(_messenger.get());
    // Holders that listen to the application state holder go first.
    _session.reset();
    _badgeOverlay.reset();
    _navigation->setAppBloc(nullptr);
    _interimAttached.cancel();
    _appBloc.reset();
    _interimUser.reset();
}

void AppScope::adoptSession(std::unique_ptr<AppSession> session) {
    if (session)
        _interimAttached.cancel();
    _session = std::move(session);
}

}  // namespace vennari
