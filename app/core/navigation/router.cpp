#include "app/core/navigation/router.h"

#include "app/bloc/app_bloc.h"
#include "app/features/home/presentation/bloc/bottom_nav_cubit.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_time.h"

namespace vennari {

Router::Router(Clock& clock)
    : Cubit("Router", RouterState{{Location{std::string(routes::kSplash), {}, nullptr}}}),
      _clock(clock) {
    Log::d("Router: STATE CHANGED → " + current().text() +
           " @:" + logTimestamp(toLocalDateTime(_clock.now())));
}

Location Router::parse(const std::string& location, nlohmann::ordered_json extra) {
    Location parsed;
    auto mark = location.find('?');
    parsed.path = location.substr(0, mark);
    if (mark != std::string::npos)
        parsed.query = location.substr(mark + 1);
    parsed.extra = std::move(extra);
    return parsed;
}

void Router::changed(RouterState next) {
    const auto& top = next.top();
    Log::d("Router: STATE CHANGED → " + top.text() +
           " @:" + logTimestamp(toLocalDateTime(_clock.now())));
    if (top.path.rfind(routes::kMessageDetails, 0) != 0)
        lastMessageDetailsSignature.reset();
    emit(std::move(next));
}

void Router::go(const std::string& location, nlohmann::ordered_json extra) {
    auto target = parse(location, std::move(extra));
    RouterState next;
    // The pages a sub-page lies over: each shorter path of the table that is its prefix.
    for (const auto& route : routeTable()) {
        auto p = std::string(route.path);
        if (p != target.path && target.path.rfind(p + "/", 0) == 0)
            next.stack.push_back(Location{p, {}, nullptr});
    }
    next.stack.push_back(std::move(target));
    changed(std::move(next));
}

void Router::push(const std::string& location, nlohmann::ordered_json extra) {
    auto next = state();
    next.stack.push_back(parse(location, std::move(extra)));
    changed(std::move(next));
}

void Router::replace(const std::string& location, nlohmann::ordered_json extra) {
    auto next = state();
    next.stack.back() = parse(location, std::move(extra));
    changed(std::move(next));
}

void Router::pop() {
    if (!canPop())
        return;
    auto next = state();
    next.stack.pop_back();
    changed(std::move(next));
}

std::optional<Location> Router::shellLocation() const {
    const auto& stack = state().stack;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (isShellRoutePath(it->path))
            return *it;
    return std::nullopt;
}

ShellNavigation::ShellNavigation(Router& router, BottomNavCubit& tabs, Hooks hooks)
    : _router(router), _tabs(tabs), _hooks(std::move(hooks)) {}

bool ShellNavigation::mounted() const {
    return !_hooks.mounted || _hooks.mounted();
}

int ShellNavigation::currentTab() const {
    return _tabs.state();
}

void ShellNavigation::go(const std::string& path) {
    _router.go(path);
}

void ShellNavigation::resetTab() {
    _tabs.resetTab();
}

bool ShellNavigation::ensureSmsPermission() {
    if (!_hooks.hasSmsPermission || _hooks.hasSmsPermission())
        return true;
    showToast("You do not have permission to send messages.", "");
    return false;
}

void ShellNavigation::changeTab(int index, const std::string& path) {
    if (path == "/messages" && !ensureSmsPermission())
        return;
    if (_router.currentPath() != path) {
        _tabs.select(index);
        goShellRoute(path);
    } else if (_tabs.state() != index) {
        _tabs.select(index);
    }
}

// A switch to another tab waits a frame, so the page being left finishes its own frame first;
// from a sub-page it first returns that tab to its root, a frame later the target.
void ShellNavigation::goShellRoute(const std::string& target, nlohmann::ordered_json extra) {
    auto current = _router.currentPath();
    auto fromRoot = shellTabRootForPath(current);
    auto toRoot = shellTabRootForPath(target);
    bool tabSwitch = fromRoot && toRoot && *fromRoot != *toRoot;
    if (!tabSwitch || !_hooks.afterFrame) {
        _router.go(target, std::move(extra));
        return;
    }
    Router* router = &_router;
    auto afterFrame = _hooks.afterFrame;
    if (isNestedShellPath(current)) {
        std::string root(*fromRoot);
        afterFrame([router, afterFrame, root, target, extra] {
            router->go(root);
            afterFrame([router, target, extra] { router->go(target, extra); });
        });
        return;
    }
    afterFrame([router, target, extra] { router->go(target, extra); });
}

void ShellNavigation::navigateToKeypad() {
    if (_appBloc)
        _appBloc->add(OnAppDismissSlidingBoxEvent{});
    changeTab(kKeypadTab, std::string(kShellTabRoots[kKeypadTab]));
}

void ShellNavigation::navigateToCalls() {
    changeTab(1, std::string(kShellTabRoots[1]));
}

void ShellNavigation::popToShellRoute() {
    int popped = 0;
    while (!isShellRoutePath(_router.currentPath())) {
        if (!_router.canPop() || popped >= 10)
            break;
        _router.pop();
        ++popped;
    }
    if (popped > 0)
        Log::d("Router: popped " + std::to_string(popped) +
               " page(s) outside the shell to reveal it; now at " + _router.current().text());
}

void ShellNavigation::navigateToCallDetails(nlohmann::ordered_json arguments) {
    _tabs.select(1);
    goShellRoute(std::string(routes::kCallDetails), std::move(arguments));
}

void ShellNavigation::navigateToCallDetailsFromDeeplink(nlohmann::ordered_json arguments) {
    _tabs.select(1);
    _router.go(std::string(routes::kCallDetails), std::move(arguments));
}

QCoro::Task<> ShellNavigation::restoreWindow() {
    if (_hooks.restoreWindow)
        co_await _hooks.restoreWindow();
}

QCoro::Task<> ShellNavigation::resetToDefaultSize() {
    if (_hooks.resetToDefaultSize)
        co_await _hooks.resetToDefaultSize();
}

void ShellNavigation::showToast(const std::string& text, const std::string& icon) {
    if (_hooks.toast)
        _hooks.toast(text, icon);
}

}  // namespace vennari
