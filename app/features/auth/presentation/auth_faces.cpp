/*
 * Connects the splash, sign-in and sign-out screens in QML with the C++ flows behind them. Each
 * face makes its holder in build() from the application scope; the two web view screens then wait
 * for QML to call start(), while the splash starts its check at once. Results go two ways: the
 * screen's state is read through the getters, and the end of a flow reaches the application state
 * holder as an event. Until build() has made the holder, the calls do nothing and the getters
 * return defaults.
 */
#include "app/features/auth/presentation/auth_faces.h"

#include "app/bloc/app_bloc.h"
#include "app/features/auth/bloc/login_cubit.h"
#include "app/features/auth/bloc/logout_cubit.h"
#include "app/features/auth/bloc/splash_check.h"
#include "app/loggers/app_logger.h"
#include "app/main/app_scope.h"
#include "platform/web_view/web_view.h"
#include "platform/web_view/web_view_library.h"

namespace vennari {

// The factory may be called long after this returns, so it holds the face weakly and looks the
// item up at each call: a destroyed face or an item not yet attached gives null. Only the pointer
// `name` is kept, so the text must outlive the factory, as the literals passed below do.
auth::WebViewFactory WebViewScreenFace::webViews(const char* name) {
    return
        [face = QPointer<WebViewScreenFace>(this), name]() -> std::unique_ptr<platform::WebView> {
            QQuickItem* item = face ? face->webViewItem() : nullptr;
            if (!item)
                return nullptr;
            auto view = platform::openQuickWebView(item);
            if (!view && !platform::webViewLibraryError().empty())
                Log::e(std::string(name) +
                       ": the web views cannot be opened: " + platform::webViewLibraryError());
            return view;
        };
}

SplashFace::SplashFace(QObject* parent) : ScopedFace(parent) {}
SplashFace::~SplashFace() = default;

void SplashFace::build(AppScope& scope) {
    // A scope without the token holder (a view test of other screens) has nothing to check.
    if (!scope.signIn().loadToken)
        return;
    auth::SplashCheck::Outcomes outcomes;
    outcomes.signedIn = [&scope] { scope.appBloc().add(AppLoggedInEvent{}); };
    // The sign-in page first: the state holder's sign-out handling, which runs at once here,
    // then passes through "/logout" and back to "/login".
    outcomes.openLogin = [&scope] {
        scope.navigation().go("/login");
        scope.appBloc().add(AppLogoutEvent{});
    };
    _check = std::make_unique<auth::SplashCheck>(scope.clock(), scope.signIn(), outcomes);
    _check->start();
}

LoginFace::LoginFace(QObject* parent) : WebViewScreenFace(parent) {}
LoginFace::~LoginFace() = default;

void LoginFace::build(AppScope& scope) {
    _cubit = startFlow<auth::LoginCubit>(scope, "LoginFace", AppLoggedInEvent{});
}

void LoginFace::start() {
    if (_cubit)
        _cubit->start();
}

void LoginFace::retry() {
    if (_cubit)
        _cubit->retry();
}

void LoginFace::goBack() {
    if (_cubit)
        _cubit->goBack();
}

bool LoginFace::loading() const {
    // Without a holder the screen counts as loading, while the other flags default to false.
    return _cubit ? _cubit->state().loading : true;
}
bool LoginFace::exchanging() const {
    return _cubit && _cubit->state().exchanging;
}
bool LoginFace::webViewReady() const {
    return _cubit && _cubit->state().webViewReady;
}
bool LoginFace::backButton() const {
    return _cubit && _cubit->state().backButton;
}
bool LoginFace::failed() const {
    return _cubit && _cubit->state().failed();
}
QString LoginFace::notice() const {
    return _cubit ? QString::fromStdString(_cubit->state().notice) : QString();
}
QString LoginFace::message() const {
    return _cubit ? QString::fromStdString(_cubit->state().message) : QString();
}
int LoginFace::messageSerial() const {
    return _cubit ? _cubit->state().messageSerial : 0;
}
int LoginFace::messageMs() const {
    return _cubit ? _cubit->state().messageMs : 4000;
}

LogoutFace::LogoutFace(QObject* parent) : WebViewScreenFace(parent) {}
LogoutFace::~LogoutFace() = default;

void LogoutFace::build(AppScope& scope) {
    _cubit = startFlow<auth::LogoutCubit>(scope, "LogoutFace", AppLoggedOutCompleteEvent{});
}

void LogoutFace::start() {
    if (_cubit)
        _cubit->start();
}

bool LogoutFace::done() const {
    return _cubit && _cubit->state().done;
}

}  // namespace vennari
