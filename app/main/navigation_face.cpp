#include "app/main/navigation_face.h"

#include "app/bloc/modal_overlay_bloc.h"
#include "app/core/navigation/route_table.h"
#include "app/core/navigation/router.h"
#include "app/main/app_scope.h"

namespace vennari {

NavigationFace::NavigationFace(QObject* parent) : ScopedFace(parent) {}

void NavigationFace::build(AppScope& scope) {
    _scope = &scope;
    follow(scope.router());
}

QString NavigationFace::currentPath() const {
    return _scope ? QString::fromStdString(_scope->router().currentPath()) : QString();
}

QString NavigationFace::pageKey() const {
    if (!_scope)
        return {};
    return QString::fromStdString(vennari::pageKey(_scope->router().current()));
}

QString NavigationFace::viewName() const {
    if (!_scope)
        return {};
    auto* route = findRoute(_scope->router().currentPath());
    return route ? QString::fromUtf8(route->view.data(), qsizetype(route->view.size())) : QString();
}

NavigationFace::Page NavigationFace::page() const {
    if (!_scope)
        return OtherPage;
    const std::string& path = _scope->router().currentPath();
    return path == routes::kSplash   ? SplashPage
           : path == routes::kLogin  ? LoginPage
           : path == routes::kLogout ? LogoutPage
                                     : OtherPage;
}

bool NavigationFace::keypadShown() const {
    if (!_scope)
        return false;
    const auto keypad = kShellTabRoots[size_t(kKeypadTab)];
    if (inShell())
        return _scope->router().currentPath() == keypad;
    const auto shell = _scope->router().shellLocation();
    return shell && shell->path == keypad;
}

bool NavigationFace::inShell() const {
    return _scope && isShellRoutePath(_scope->router().currentPath());
}

bool NavigationFace::canPop() const {
    return _scope && _scope->router().canPop();
}

QString NavigationFace::shellViewName() const {
    if (!_scope)
        return {};
    auto shell = _scope->router().shellLocation();
    if (!shell)
        return {};
    auto* route = findRoute(shell->path);
    return route ? QString::fromUtf8(route->view.data(), qsizetype(route->view.size())) : QString();
}

PageMotionKind::Value NavigationFace::motion() const {
    if (!_scope)
        return PageMotionKind::None;
    switch (pageMotion(_scope->router().current()).kind) {
        case RouteTransition::Slide:
            return PageMotionKind::Slide;
        case RouteTransition::Fade:
            return PageMotionKind::Fade;
        case RouteTransition::Platform:
        case RouteTransition::None:
            break;
    }
    return PageMotionKind::None;
}

int NavigationFace::enterDuration() const {
    return _scope ? pageMotion(_scope->router().current()).enterMs : 0;
}

int NavigationFace::leaveDuration() const {
    return _scope ? pageMotion(_scope->router().current()).leaveMs : 0;
}

int NavigationFace::depth() const {
    return _scope ? int(_scope->router().state().stack.size()) : 0;
}

void NavigationFace::pop() {
    if (_scope)
        _scope->router().pop();
}

void NavigationFace::backToShell() {
    if (!_scope || isShellRoutePath(_scope->router().currentPath()))
        return;
    _scope->navigation().back();
}

StatusBarsFace::StatusBarsFace(QObject* parent) : ScopedFace(parent) {}

void StatusBarsFace::build(AppScope& scope) {
    _scope = &scope;
    follow(scope.badgeOverlay());
}

bool StatusBarsFace::connectionBarVisible() const {
    return _scope && _scope->badgeOverlay().state().connectionBarVisible;
}
bool StatusBarsFace::offline() const {
    return _scope && _scope->badgeOverlay().state().isOffline;
}
bool StatusBarsFace::registrationBarVisible() const {
    return _scope && _scope->badgeOverlay().state().showsRegistrationBar();
}
QString StatusBarsFace::registrationText() const {
    return _scope ? QString::fromStdString(_scope->badgeOverlay().state().registrationText())
                  : QString();
}
void StatusBarsFace::dismissConnectionBar() {
    if (_scope)
        _scope->badgeOverlay().dismissConnectionBar();
}
void StatusBarsFace::closeRegistrationBar() {
    if (_scope)
        _scope->badgeOverlay().closeRegistrationBar();
}

}  // namespace vennari
