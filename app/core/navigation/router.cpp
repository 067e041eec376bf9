#include "app/core/navigation/router.h"

#include "app/bloc/app_bloc.h"
#include "app/core/state/run_detached.h"
#include "app/entities/models/queue_call.h"
#include "app/features/home/bloc/bottom_nav_cubit.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_time.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"

namespace vennari {
namespace {

constexpr int kMessagesTab = 3;

// The text trimmed; none when missing or blank.
std::optional<std::string> given(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    auto value = ascii::trim(*text);
    return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
}

// A value of notification data as text: strings as they are, numbers in their JSON form.
std::optional<std::string> dataText(const nlohmann::ordered_json& data, const char* key) {
    if (!data.is_object() || !data.contains(key) || data[key].is_null())
        return std::nullopt;
    const auto& value = data[key];
    return given(value.is_string() ? value.get<std::string>() : value.dump());
}

}  // namespace

std::string MessageDetailsRequest::signature() const {
    auto field = [](const std::optional<std::string>& text) { return text.value_or(""); };
    return (thread ? thread->id : std::string()) + "|" + (isNewThread ? "1" : "0") + "|" +
           field(searchQuery) + "|" + field(recipientContactId) + "|" + field(recipientName) + "|" +
           field(recipientPhoneNumber) + "|" + field(deepLinkStartDateInMs) + "|" +
           field(deepLinkEndDateInMs) + "|" + field(focusMessageId);
}

nlohmann::ordered_json buildCallDetailsNavArgs(const std::string& callId,
                                               const std::string& phoneNumber,
                                               const std::string& interactionId, WallTime now) {
    if (interactionId.empty())
        return {{"id", callId}, {"isQueueCall", false}};
    QueueCall placeholder;
    placeholder.interactionId = interactionId;
    placeholder.status = "COMPLETED";
    placeholder.contactNumber = phoneNumber;
    placeholder.createdAt = now;
    placeholder.isRecorded = false;
    placeholder.recordingDuration = 0;
    return {{"isQueueCall", true}, {"id", interactionId}, {"call_data", placeholder.toJson()}};
}

nlohmann::ordered_json threadToExtra(const Thread& thread) {
    auto text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    return {
        {"id", thread.id},
        {"name", thread.name},
        {"unreadCount", thread.unreadCount},
        {"updatedAt", thread.updatedAt ? nlohmann::ordered_json(toIso8601String(*thread.updatedAt))
                                       : nlohmann::ordered_json(nullptr)},
        {"lastMessage", text(thread.lastMessage)},
        {"contactId", text(thread.contactId)},
        {"contactName", text(thread.contactName)},
        {"messageId", text(thread.messageId)},
        {"paginationId", text(thread.paginationId)},
        {"phoneNumber", text(thread.phoneNumber)}};
}

Router::Router(Clock& clock)
    : Cubit("Router", RouterState{{Location{std::string(routes::kSplash), {}, nullptr}}}),
      _clock(clock) {
    Log::d("Router: STATE CHANGED → " + current().text() +
           " @:" + logTimestamp(toLocalDateTime(_clock.now())));
}

PageMotion pageMotion(const Location& location) {
    constexpr int kEnterMs = 250;
    constexpr int kLeaveMs = 300;
    const Route* route = findRoute(location.path);
    if (!route)
        return {};
    switch (route->transition) {
        case RouteTransition::Fade:
            return {RouteTransition::Fade, kLeaveMs, kLeaveMs};
        case RouteTransition::Platform:
            return {RouteTransition::Platform, 0, 0};
        case RouteTransition::None:
            return {RouteTransition::None, 0, kLeaveMs};
        case RouteTransition::Slide:
            break;
    }
    if (location.path == kShellTabRoots[std::size_t(kKeypadTab)] && location.extra.is_object()) {
        const auto animate = location.extra.find("animate");
        if (animate != location.extra.end() && animate->is_boolean() && !animate->get<bool>())
            return {RouteTransition::None, 0, kLeaveMs};
    }
    return {RouteTransition::Slide, kEnterMs, kLeaveMs};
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
    reportAppEvent("page " + top.path);
    if (top.path.rfind(routes::kMessageDetails, 0) != 0)
        lastMessageDetailsSignature.reset();
    emit(std::move(next));
}

std::string pageKey(const Location& location) {
    const auto& extra = location.extra;
    if (location.path == routes::kCallDetails) {
        const auto id = extra.is_object() ? extra.find("id") : extra.end();
        const bool named = extra.is_object() && id != extra.end() && !id->is_null();
        return location.path + "#" +
               (!named            ? std::string("no-id")
                : id->is_string() ? id->get<std::string>()
                                  : id->dump());
    }
    const bool plain = extra.is_null() || (extra.is_object() && extra.empty());
    if (location.query.empty() && plain)
        return location.path;
    return location.path + "?" + location.query + "#" + extra.dump();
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
    _asked.add(current());
}

void Router::push(const std::string& location, nlohmann::ordered_json extra) {
    auto next = state();
    next.stack.push_back(parse(location, std::move(extra)));
    changed(std::move(next));
    _asked.add(current());
}

void Router::replace(const std::string& location, nlohmann::ordered_json extra) {
    auto next = state();
    next.stack.back() = parse(location, std::move(extra));
    changed(std::move(next));
    _asked.add(current());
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
    // A switch still waiting for its frame is older than this one: it must not land after it
    // (a tab tapped just before the window was hidden would otherwise take the window back
    // there once it draws again, over the ringing call that showed it).
    ++*_switches;
    if (_router.currentPath() != path) {
        _tabs.select(index);
        goShellRoute(path);
    } else if (_tabs.state() != index) {
        _tabs.select(index);
    }
}

void ShellNavigation::tapTab(int index) {
    if (index < 0 || index >= int(kShellTabRoots.size()))
        return;
    changeTab(index, std::string(kShellTabRoots[size_t(index)]));
    _tabTaps.add(index);
}

// A switch to another tab waits a frame, so the page being left finishes its own frame first;
// from a sub-page it first returns that tab to its root, a frame later the target. A step that
// waited lands only if no other switch came meanwhile and the router is still where it left it.
void ShellNavigation::goShellRoute(const std::string& target, nlohmann::ordered_json extra) {
    auto current = _router.currentPath();
    auto fromRoot = shellTabRootForPath(current);
    auto toRoot = shellTabRootForPath(target);
    bool tabSwitch = fromRoot && toRoot && *fromRoot != *toRoot;
    const auto switches = _switches;
    const auto mine = ++*switches;
    if (!tabSwitch || !_hooks.afterFrame) {
        _router.go(target, std::move(extra));
        return;
    }
    Router* router = &_router;
    auto afterFrame = _hooks.afterFrame;
    const auto still = [router, switches, mine](const std::string& at) {
        return *switches == mine && router->currentPath() == at;
    };
    if (isNestedShellPath(current)) {
        std::string root(*fromRoot);
        afterFrame([router, afterFrame, still, current, root, target, extra] {
            if (!still(current))
                return;
            router->go(root);
            afterFrame([router, still, root, target, extra] {
                if (still(root))
                    router->go(target, extra);
            });
        });
        return;
    }
    afterFrame([router, still, current, target, extra] {
        if (still(current))
            router->go(target, extra);
    });
}

void ShellNavigation::navigateToKeypad() {
    if (_appBloc)
        _appBloc->add(OnAppDismissSlidingBoxEvent{});
    closeDrawerOrProfileBottomSheet();
    changeTab(kKeypadTab, std::string(kShellTabRoots[kKeypadTab]));
}

void ShellNavigation::navigateToKeypadToShowDeskphoneNotes() {
    closeDrawerOrProfileBottomSheet();
    changeTab(kKeypadTab, std::string(kShellTabRoots[kKeypadTab]));
}

void ShellNavigation::navigateToCalls() {
    if (!isShellRoutePath(_router.currentPath()))
        return;
    closeDrawerOrProfileBottomSheet();
    changeTab(1, std::string(kShellTabRoots[1]));
}

void ShellNavigation::openDrawer() {
    setDrawer(true);
}

void ShellNavigation::closeDrawer() {
    setDrawer(false);
}

void ShellNavigation::setDrawer(bool open) {
    if (_drawerOpen == open)
        return;
    _drawerOpen = open;
    // A listener may end its subscription while told.
    auto listeners = _drawerListeners;
    for (auto& [id, changed] : listeners)
        if (_drawerListeners.count(id))
            changed();
}

Subscription ShellNavigation::drawerChanges(std::function<void()> changed) {
    const int id = _nextDrawerListener++;
    _drawerListeners.emplace(id, std::move(changed));
    return Subscription([this, id, life = std::weak_ptr<HolderLife>(_life)] {
        if (auto alive = life.lock(); alive && alive->exists)
            _drawerListeners.erase(id);
    });
}

Subscription ShellNavigation::tabChanges(std::function<void()> changed) {
    return _tabs.listen([changed = std::move(changed)](const int&) { changed(); });
}

void ShellNavigation::closeDrawerOrProfileBottomSheet() {
    if (_drawerOpen) {
        Log::printWrapped("NavManager: closing drawer");
        closeDrawer();
    }
    if (_profileSheetOpen) {
        Log::printWrapped(
            "NavManager: currentRoute: profile bottom-sheet context not equal to null: true, "
            "closing drawer");
        _profileSheetOpen = false;
    }
}

void ShellNavigation::navigateToMessageDetails(MessageDetailsRequest request) {
    if (!ensureSmsPermission())
        return;
    closeDrawerOrProfileBottomSheet();
    const auto signature = request.signature();
    if (!request.replace && _router.lastMessageDetailsSignature == signature)
        return;  // the same conversation is open with the same inputs
    const std::string page(routes::kMessageDetails);
    const bool alreadyOpen = _router.lastMessageDetailsSignature.has_value() ||
                             _router.currentPath().rfind(page, 0) == 0;
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
    if (request.thread)
        extra["thread"] = threadToExtra(*request.thread);
    extra["isNewThread"] = request.isNewThread || !request.thread;
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"searchQuery", &request.searchQuery},
        {"recipientContactId", &request.recipientContactId},
        {"recipientName", &request.recipientName},
        {"recipientPhoneNumber", &request.recipientPhoneNumber},
        {"deepLinkStartDateInMs", &request.deepLinkStartDateInMs},
        {"deepLinkEndDateInMs", &request.deepLinkEndDateInMs},
        {"initialDraftText", &request.initialDraftText},
        {"focusMessageId", &request.focusMessageId}};
    for (const auto& [key, value] : texts)
        if (*value && !(*value)->empty())
            extra[key] = **value;
    _router.lastMessageDetailsSignature = signature;
    const auto current = _router.currentPath();
    if (isShellRoutePath(current)) {
        if (request.replace || alreadyOpen)
            _router.replace(page, std::move(extra));
        else
            _router.push(page, std::move(extra));
        return;
    }
    Log::d("Router: message details asked for over " + current +
           ", outside the shell: going to the page instead of pushing it");
    _tabs.select(kMessagesTab);
    _router.go(page, std::move(extra));
}

void ShellNavigation::navigateToMessageDetails(const Thread& thread,
                                               std::optional<std::string> startDateInMs,
                                               std::optional<std::string> endDateInMs) {
    MessageDetailsRequest request;
    request.thread = thread;
    request.deepLinkStartDateInMs = std::move(startDateInMs);
    request.deepLinkEndDateInMs = std::move(endDateInMs);
    navigateToMessageDetails(std::move(request));
}

void ShellNavigation::navigateToSmsThread(nlohmann::ordered_json data) {
    runDetached(navigateToSmsThread(std::move(data), std::nullopt));
}

QCoro::Task<> ShellNavigation::navigateToSmsThread(nlohmann::ordered_json data,
                                                   std::optional<std::string> focusMessageId) {
    if (!ensureSmsPermission())
        co_return;
    const std::string number = dataText(data, "messageFrom").value_or("");
    const auto contactId = dataText(data, "contactId");
    const auto contactName = dataText(data, "contactName");
    const auto conversationId = dataText(data, "conversationId");
    const auto messageId = dataText(data, "messageId");
    const auto focus = given(focusMessageId) ? given(focusMessageId) : messageId;

    MessageDetailsRequest request;
    request.focusMessageId = focus;
    if (conversationId) {
        Thread thread;
        thread.id = *conversationId;
        thread.name = number;
        thread.contactId = contactId;
        thread.contactName = contactName;
        thread.messageId = messageId;
        thread.paginationId = dataText(data, "paginationId");
        if (!number.empty())
            thread.phoneNumber = number;
        request.thread = std::move(thread);
        navigateToMessageDetails(std::move(request));
        co_return;
    }
    std::optional<Thread> found;
    if (_hooks.findThreadByNumber) {
        LifeToken alive(_life);
        try {
            found = co_await _hooks.findThreadByNumber(number);
        } catch (...) {
            found.reset();  // any failure opens a new conversation with the number
        }
        if (!alive.alive())
            co_return;
    }
    if (found && !found->id.empty()) {
        Thread enriched = *found;
        if (contactId || contactName) {
            enriched.contactId = contactId ? contactId : found->contactId;
            enriched.contactName = contactName ? contactName : found->contactName;
        }
        if ((enriched.contactName != found->contactName ||
             enriched.contactId != found->contactId) &&
            _hooks.saveThread) {
            try {
                _hooks.saveThread(enriched);
            } catch (...) {
                // The conversation opens all the same.
            }
        }
        request.thread = std::move(enriched);
        navigateToMessageDetails(std::move(request));
        co_return;
    }
    request.isNewThread = true;
    request.recipientContactId = contactId;
    request.recipientName = contactName;
    request.recipientPhoneNumber = number;
    navigateToMessageDetails(std::move(request));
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

void ShellNavigation::back() {
    if (_router.canPop()) {
        _router.pop();
        return;
    }
    if (!isShellRoutePath(_router.currentPath()))
        go(std::string(kShellTabRoots[kKeypadTab]));
}

void ShellNavigation::navigateToCallDetails(nlohmann::ordered_json arguments) {
    closeDrawerOrProfileBottomSheet();
    _tabs.select(1);
    goShellRoute(std::string(routes::kCallDetails), std::move(arguments));
}

void ShellNavigation::navigateToCallDetailsFromDeeplink(nlohmann::ordered_json arguments) {
    closeDrawerOrProfileBottomSheet();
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
