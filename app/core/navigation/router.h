// The application's one router: a stack of locations over the route table, and the navigation
// helpers through which views and state holders switch tabs, reach the dial pad, go back and
// open the shell's pages. UI thread only; owned by the application scope, which outlives every
// view that navigates.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bloc/app_bloc_ports.h"
#include "app/core/navigation/route_table.h"
#include "app/core/state/bloc.h"
#include "app/core/state/broadcast_stream.h"
#include "app/core/state/liveness.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/thread.h"
#include "platform/clock/clock.h"

namespace vennari {

class AppBloc;
class BottomNavCubit;

struct Location {
    std::string path;
    std::string query;  // without the "?"
    nlohmann::ordered_json extra;
    std::string text() const { return query.empty() ? path : path + "?" + query; }
    friend bool operator==(const Location&, const Location&) = default;
};

struct RouterState {
    std::vector<Location> stack;  // the bottom page first
    const Location& top() const { return stack.back(); }
    friend bool operator==(const RouterState&, const RouterState&) = default;
};

class Router : public Cubit<RouterState> {
public:
    explicit Router(Clock& clock);

    // Shows `location` and the pages above which it lies in the table ("/calls/call-details"
    // over "/calls"); the rest of the stack goes.
    void go(const std::string& location, nlohmann::ordered_json extra = nullptr);
    void push(const std::string& location, nlohmann::ordered_json extra = nullptr);
    void replace(const std::string& location, nlohmann::ordered_json extra = nullptr);
    bool canPop() const { return state().stack.size() > 1; }
    void pop();

    const Location& current() const { return state().top(); }
    std::string currentPath() const { return current().path; }
    // The shell route under the top page, if a page outside the shell is pushed over it.
    std::optional<Location> shellLocation() const;

    // The signature of the last message-details navigation; forgotten once the location
    // leaves that page.
    std::optional<std::string> lastMessageDetailsSignature;

    // Tells `onAsked` the top location after each go, push and replace, also one that changed
    // nothing (the location shown asked for again), until the subscription ends.
    Subscription listenAsked(std::function<void(const Location&)> onAsked) {
        return _asked.listen(std::move(onAsked));
    }

private:
    static Location parse(const std::string& location, nlohmann::ordered_json extra);
    void changed(RouterState next);
    Clock& _clock;
    BroadcastStream<Location> _asked;
};

// What tells a page from another of its path: the path with its query and extra data, except
// the call-details page, which is its call's: the path with the map's "id" ("no-id" without
// one), so the same call asked for with other inputs keeps its page.
std::string pageKey(const Location& location);

// How a page comes in and goes: slid in from the right edge (ease-out), faded, or shown at once,
// with the time each way takes. The dial pad's tab root is shown at once when its extra map says
// "animate": false (it still goes after the usual time).
struct PageMotion {
    RouteTransition kind = RouteTransition::None;
    int enterMs = 0;
    int leaveMs = 0;
    friend bool operator==(const PageMotion&, const PageMotion&) = default;
};
PageMotion pageMotion(const Location& location);

// Runs callbacks after the next frame the window draws (tests run them by hand).
using AfterFrame = std::function<void(std::function<void()>)>;

// What opens a conversation page: the thread (none for a new one) and the page's inputs.
// Texts left empty count as not given.
struct MessageDetailsRequest {
    std::optional<Thread> thread;
    bool isNewThread = false;
    std::optional<std::string> searchQuery;
    std::optional<std::string> recipientContactId;
    std::optional<std::string> recipientName;
    std::optional<std::string> recipientPhoneNumber;
    std::optional<std::string> deepLinkStartDateInMs;
    std::optional<std::string> deepLinkEndDateInMs;
    std::optional<std::string> initialDraftText;
    std::optional<std::string> focusMessageId;
    // Replaces the page even when the same conversation is open with the same inputs.
    bool replace = false;

    // Nine fields joined with "|": thread id, "1"/"0" for a new thread, search query, the
    // recipient's contact id, name and number, the two link dates, the message to focus.
    std::string signature() const;
};

// The thread as the conversation page's extra data carries it.
nlohmann::ordered_json threadToExtra(const Thread& thread);

// The call-details page's arguments for a call: "id" and "isQueueCall" false; for a queue call
// (a non-empty interaction id) "isQueueCall" true, "id" the interaction id and "call_data" a
// completed, unrecorded placeholder queue call for `phoneNumber` created at `now`.
nlohmann::ordered_json buildCallDetailsNavArgs(const std::string& callId,
                                               const std::string& phoneNumber,
                                               const std::string& interactionId, WallTime now);

// The navigation helpers over the router and the bottom tab; also the application state
// holder's view of the shell.
class ShellNavigation : public appbloc::Shell {
public:
    struct Hooks {
        AfterFrame afterFrame;
        std::function<bool()> hasSmsPermission;  // absent: allowed
        std::function<void(const std::string&, const std::string&)> toast;
        std::function<QCoro::Task<>()> restoreWindow;
        std::function<QCoro::Task<>()> resetToDefaultSize;
        std::function<bool()> mounted;  // absent: mounted
        // The user's thread with this number (none when there is none); absent: no look-up,
        // a new conversation opens.
        std::function<QCoro::Task<std::optional<Thread>>(std::string)> findThreadByNumber;
        // Stores a thread that a look-up found and a notification named better; may throw.
        std::function<void(const Thread&)> saveThread;
    };

    ShellNavigation(Router& router, BottomNavCubit& tabs, Hooks hooks);
    ~ShellNavigation() override { _life->exists = false; }
    ShellNavigation(const ShellNavigation&) = delete;
    ShellNavigation& operator=(const ShellNavigation&) = delete;
    // Set once the application state holder exists (it is built with this as its shell).
    void setAppBloc(AppBloc* bloc) { _appBloc = bloc; }

    void changeTab(int index, const std::string& path) override;
    // The user's tap on the bottom bar's tab `index`: the tab's root shows, then the tap is told
    // to `tabTaps` (where a family drops what the user has moved on from; a switch the
    // application makes is not a tap).
    void tapTab(int index);
    BroadcastStream<int>& tabTaps() { return _tabTaps; }
    // The calls tab (the drawer and the profile sheet closed). A page open over the shell (a
    // settings form, a contact being edited) stays: leaving it would drop what the user typed
    // there, for a switch the application makes on its own (a desk-phone call's end).
    void navigateToCalls();
    // The keypad tab with the slide-up panel left as it is: the desk-phone notes come up there.
    void navigateToKeypadToShowDeskphoneNotes();
    bool ensureSmsPermission() override;
    void popToShellRoute() override;
    // A page's Back: one page back when there is history; a page outside the shell without any
    // (opened by a link, or the page the application restarted on) leads to the keypad tab.
    void back();
    void navigateToCallDetails(nlohmann::ordered_json arguments);
    void navigateToCallDetailsFromDeeplink(nlohmann::ordered_json arguments) override;

    // Opens a conversation page unless the same one is open with the same inputs: pushed or
    // replacing the one shown inside the shell, or gone to (tab 3) over a page outside it.
    void navigateToMessageDetails(MessageDetailsRequest request);
    // From notification data ("messageFrom", "contactId", "contactName", "conversationId",
    // "messageId", "paginationId"): the named conversation, else the thread of that number,
    // else a new conversation with it. Never fails for the caller.
    void navigateToSmsThread(nlohmann::ordered_json data) override;
    QCoro::Task<> navigateToSmsThread(nlohmann::ordered_json data,
                                      std::optional<std::string> focusMessageId);

    // The side drawer and the profile's bottom sheet: which is open, for the views to show.
    void openDrawer();
    void closeDrawer();
    void setProfileSheetOpen(bool open) { _profileSheetOpen = open; }
    bool drawerOpen() const { return _drawerOpen; }
    bool profileSheetOpen() const { return _profileSheetOpen; }
    // Closes whichever of the two is open.
    void closeDrawerOrProfileBottomSheet();
    // Runs `changed` after each opening or closing of the drawer (a keypad navigation closes it
    // without moving the router when the keypad tab shows), until the subscription ends.
    Subscription drawerChanges(std::function<void()> changed);
    // Runs `changed` after each change of the selected bottom tab, until the subscription ends.
    Subscription tabChanges(std::function<void()> changed);

    // appbloc::Shell
    bool mounted() const override;
    int currentTab() const override;
    void go(const std::string& path) override;
    void navigateToKeypad() override;
    void resetTab() override;
    QCoro::Task<> restoreWindow() override;
    QCoro::Task<> resetToDefaultSize() override;
    void showToast(const std::string& text, const std::string& icon) override;
    void navigateToMessageDetails(const Thread& thread, std::optional<std::string> startDateInMs,
                                  std::optional<std::string> endDateInMs) override;

private:
    void goShellRoute(const std::string& target, nlohmann::ordered_json extra = nullptr);
    Router& _router;
    BottomNavCubit& _tabs;
    Hooks _hooks;
    AppBloc* _appBloc = nullptr;
    void setDrawer(bool open);
    bool _drawerOpen = false;
    bool _profileSheetOpen = false;
    std::map<int, std::function<void()>> _drawerListeners;
    BroadcastStream<int> _tabTaps;
    int _nextDrawerListener = 0;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
    // Counts the tab switches asked for; a step waiting for its frame carries its number.
    std::shared_ptr<std::uint64_t> _switches = std::make_shared<std::uint64_t>(0);
};

}  // namespace vennari
