// Fakes of what the application state holder drives, recording what it was asked to do.
#pragma once

#include <coroutine>
#include <utility>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "app/core/state/delay.h"
#include "platform/clock/fake_clock.h"

namespace vennari::test {

// One list shared by many of the fakes, so a test can check the order of steps across different
// collaborators and not just within one. has() needs the whole step to match: "accept 7" is not
// found by "accept".
struct Journal {
    std::vector<std::string> steps;
    bool has(const std::string& step) const {
        for (const auto& s : steps)
            if (s == step)
                return true;
        return false;
    }
};

// Starts out as a registered, connected phone without calls; a test changes the fields to set up
// anything else.
struct FakeCallManager : appbloc::CallManager {
    explicit FakeCallManager(Journal& j) : journal(j) {}
    // Only a reference is kept, so the journal has to outlive the fake. The same goes for the
    // other fakes that take one.
    Journal& journal;
    bool throwOnStop = false;
    // These flags are independent of the list below: adding an id to calls does not make
    // hasActiveCalls() true, so a test that needs both sets both.
    bool userAgent = true, registered = true, connected = true, active = false;
    std::vector<std::string> calls;
    void stopAndLogout() override {
        // Throws before anything is recorded, so a failed stop leaves no step in the journal.
        if (throwOnStop)
            throw std::runtime_error("user agent gone");
        journal.steps.push_back("stopAndLogout");
    }
    bool hasActiveCalls() const override { return active; }
    bool hasUserAgent() const override { return userAgent; }
    bool isRegistered() const override { return registered; }
    bool isConnected() const override { return connected; }
    // A call is represented by its id alone, so a hit returns the text that was asked for.
    std::optional<std::string> findCallByLumoraCallId(const std::string& id) const override {
        for (const auto& c : calls)
            if (c == id)
                return c;
        return std::nullopt;
    }
    // The id added last counts as the live call. The check for an empty list is needed because
    // back() on an empty vector is undefined.
    std::optional<std::string> lastLiveCall() const override {
        if (calls.empty())
            return std::nullopt;
        return calls.back();
    }
    void targetRegistrationEvents() override { journal.steps.push_back("registrationTarget"); }
};

struct FakeCallBloc : appbloc::CallBloc {
    explicit FakeCallBloc(Journal& j) : journal(j) {}
    Journal& journal;
    // The flag is recorded as two different steps, so has("started") can't be satisfied by a call
    // with false.
    void setStarted(bool started) override {
        journal.steps.push_back(started ? "started" : "notStarted");
    }
    void accept(const std::string& id) override { journal.steps.push_back("accept " + id); }
    void decline(const std::string& id) override { journal.steps.push_back("decline " + id); }
    // Id and reason are joined with spaces: id "7" with reason "busy" is recorded as "hangUp 7
    // busy".
    void hangUp(const std::string& id, const std::string& reason) override {
        journal.steps.push_back("hangUp " + id + " " + reason);
    }
    std::vector<appbloc::C2CSoftPhoneCallEvent> clickToCalls;
    void placeClickToCall(appbloc::C2CSoftPhoneCallEvent request) override {
        // The number has to be read before the request is moved into the list on the next line. A
        // missing number leaves "call " with its trailing space.
        journal.steps.push_back("call " + request.number.value_or(""));
        clickToCalls.push_back(std::move(request));
    }
};

// Lets a test stop a dispose halfway: set held, start the work, look at the state in between, then
// call release().
struct FakeSubscriptions : appbloc::SubscriptionManager {
    explicit FakeSubscriptions(Journal& j) : journal(j) {}
    Journal& journal;
    bool fail = false;
    // While held, a dispose waits until release().
    bool held = false;
    // Has room for one waiting dispose. A second one started while held would overwrite the
    // handle, and the first would never be resumed.
    std::coroutine_handle<> waiter;
    // When not held, await_ready() is true and the dispose goes on without suspending. Otherwise
    // the handle is stored for release() to resume.
    struct Hold {
        FakeSubscriptions* self;
        bool await_ready() const noexcept { return !self->held; }
        void await_suspend(std::coroutine_handle<> h) { self->waiter = h; }
        void await_resume() const noexcept {}
    };
    void release() {
        held = false;
        // The handle is taken out before it is resumed, because the resumed code may itself start
        // a dispose that stores a new handle. Clearing it afterwards would lose that one.
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
    QCoro::Task<> dispose() override {
        Hold held{this};
        co_await held;
        // Read after the wait, so a test can decide between failure and success while the dispose
        // is held. The step is recorded only when the dispose succeeds.
        if (fail)
            throw std::runtime_error("socket stuck");
        journal.steps.push_back("subscriptions.dispose");
    }
};

struct FakeServiceClient : appbloc::ServiceClient {
    explicit FakeServiceClient(Journal& j) : journal(j) {}
    Journal& journal;
    bool fail = false;
    // As this is a coroutine, the exception is kept in the task and reaches the caller when it
    // awaits, not at the call itself. The co_return is what makes the function a coroutine.
    QCoro::Task<> disposeSubscriptions() override {
        if (fail)
            throw std::runtime_error("client closed");
        journal.steps.push_back("client.disposeSubscriptions");
        co_return;
    }
    void clearCachedUserId() override { journal.steps.push_back("client.clearUserId"); }
    void resetCache() override { journal.steps.push_back("client.resetCache"); }
};

struct FakeCredentials : appbloc::CredentialsManager {
    explicit FakeCredentials(Journal& j) : journal(j) {}
    Journal& journal;
    void clearCredentials() override { journal.steps.push_back("clearCredentials"); }
};

struct FakeMessageSync : appbloc::MessageSyncManager {
    explicit FakeMessageSync(Journal& j) : journal(j) {}
    Journal& journal;
    std::optional<std::string> active;
    void reset() override { journal.steps.push_back("messageSync.reset"); }
    void performEagerSync() override { journal.steps.push_back("messageSync.eagerSync"); }
    std::optional<std::string> activeThreadId() const override { return active; }
};

struct FakeConnection : appbloc::Connection {
    explicit FakeConnection(Journal& j) : journal(j) {}
    Journal& journal;
    bool online = true;
    // Keeps the last callback that was set, for a test to call with true or false as a change of
    // connection. Doing so does not change online, which hasInternet() reports. It is empty until
    // setTarget() is called.
    std::function<void(bool)> target;
    bool hasInternet() const override { return online; }
    void checkConnection() override { journal.steps.push_back("checkConnection"); }
    void setTarget(std::function<void(bool)> t) override { target = std::move(t); }
};

// The unread voicemail count, answered at once or after `wait` on the fixture's clock.
struct FakeVoicemail : appbloc::Voicemail {
    FakeVoicemail(Journal& j, Clock& c) : journal(j), clock(c) {}
    Journal& journal;
    Clock& clock;
    // Absent by default, which is the answer of a service that gives no count and is distinct from
    // a count of zero.
    std::optional<int> count;
    bool fail = false;
    std::chrono::milliseconds wait{0};
    // The request is recorded at once, but fail and count are read after the wait, so changes made
    // meanwhile affect the answer. With a wait of 500 ms the task stays suspended until the fake
    // clock has moved that far.
    QCoro::Task<std::optional<int>> unreadCount() override {
        journal.steps.push_back("voicemail.unreadCount");
        if (wait.count() > 0)
            co_await delay(clock, wait);
        if (fail)
            throw std::runtime_error("service down");
        co_return count;
    }
};

// Nothing is recorded here: a test sends channel ids into the stream, and they reach whoever is
// listening.
struct FakeChannelMessages : appbloc::ChannelMessages {
    BroadcastStream<std::optional<std::string>> stream;
    Subscription listen(OnMessage onMessage) override {
        return stream.listen(std::move(onMessage));
    }
};

struct FakeMessages : appbloc::Messages {
    explicit FakeMessages(Journal& j) : journal(j) {}
    Journal& journal;
    bool allowed = true;
    std::vector<Thread> owned;
    QCoro::Task<bool> isAllowedToAccessSms(std::string channelId) override {
        journal.steps.push_back("isAllowedToAccessSms " + channelId);
        co_return allowed;
    }
    // Returns a copy of the first thread with this id, or nothing. It does not look at allowed and
    // leaves no step, so permission has to be checked through the other method.
    QCoro::Task<std::optional<Thread>> findOwnedThread(std::string channelId) override {
        for (const auto& t : owned)
            if (t.id == channelId)
                co_return t;
        co_return std::nullopt;
    }
};

struct FakeUserBloc : appbloc::UserBloc {
    explicit FakeUserBloc(Journal& j) : journal(j) {}
    Journal& journal;
    appbloc::CallFeedbackSettings feedback;
    bool kestraEnabled = false;
    bool isKestraCallEnabled() const override { return kestraEnabled; }
    void startUserInit() override { journal.steps.push_back("startUserInit"); }
    void setFetchedUserValue() override { journal.steps.push_back("setFetchedUserValue"); }
    void clearUserData() override { journal.steps.push_back("clearUserData"); }
    appbloc::CallFeedbackSettings callFeedback() const override { return feedback; }
    std::vector<std::string> userIds;
    // Supplies the ids for summary queries; a test fills userIds and can find them again in the
    // text recorded by FakeSummaries.
    std::vector<std::string> summaryUserIds() const override { return userIds; }
};

struct FakeSummaries : appbloc::Summaries {
    std::vector<HistoricalSummary> list;
    bool fail = false;
    // What the query was asked for: contact id, number, user ids joined with ",".
    std::vector<std::string> asked;
    // A missing contact or number is recorded as "-". Contact "c1" without a number and with users
    // u1 and u2 gives "c1 - u1,u2". The entry is added before the failure check, so failed queries
    // are listed too.
    QCoro::Task<std::vector<HistoricalSummary>> callSummaryList(
        std::optional<std::string> contactId, std::optional<std::string> phoneNumber,
        std::vector<std::string> ids) override {
        std::string users;
        for (const auto& id : ids)
            users += (users.empty() ? "" : ",") + id;
        asked.push_back(contactId.value_or("-") + " " + phoneNumber.value_or("-") + " " + users);
        if (fail)
            throw std::runtime_error("service unavailable");
        co_return list;
    }
};

struct FakeAssistant : appbloc::Assistant {
    explicit FakeAssistant(Journal& j) : journal(j) {}
    Journal& journal;
    void clearExecutedPlan(const std::string& key) override {
        journal.steps.push_back("clearExecutedPlan " + key);
    }
    void trackOpenedFromClickToCall(const std::string& key) override {
        journal.steps.push_back("trackOpenedFromClickToCall " + key);
    }
};

// Works in the opposite direction to the recording fakes: a test sends call events into the stream
// to drive the holder.
struct FakeCallEvents : appbloc::CallEvents {
    BroadcastStream<appbloc::CallLayerEvent> stream;
    Subscription listen(std::function<void(const appbloc::CallLayerEvent&)> onEvent) override {
        return stream.listen(std::move(onEvent));
    }
};

// Plain moves go into the journal, where their order against other steps can be checked. Calls
// that carry data are kept in lists of their own, so their arguments can be compared but not their
// place among the steps.
struct FakeShell : appbloc::Shell {
    explicit FakeShell(Journal& j) : journal(j) {}
    Journal& journal;
    bool isMounted = true;
    int tab = 2;
    std::vector<std::string> toasts;
    bool mounted() const override { return isMounted; }
    int currentTab() const override { return tab; }
    void go(const std::string& path) override { journal.steps.push_back("go " + path); }
    void navigateToKeypad() override { journal.steps.push_back("navigateToKeypad"); }
    void resetTab() override { journal.steps.push_back("resetTab"); }
    QCoro::Task<> restoreWindow() override {
        journal.steps.push_back("restoreWindow");
        co_return;
    }
    QCoro::Task<> resetToDefaultSize() override {
        journal.steps.push_back("resetToDefaultSize");
        co_return;
    }
    // The second argument is ignored, so tests can check the text of a toast and nothing more.
    void showToast(const std::string& text, const std::string&) override { toasts.push_back(text); }
    bool smsAllowed = true;
    // What the navigation was asked to open, in order.
    std::vector<nlohmann::ordered_json> smsThreads;
    struct Conversation {
        Thread thread;
        std::optional<std::string> start, end;
    };
    std::vector<Conversation> conversations;
    std::vector<nlohmann::ordered_json> callDetails;
    // Records the request but leaves tab as it was, so currentTab() keeps its old answer until a
    // test sets it.
    void changeTab(int index, const std::string& path) override {
        journal.steps.push_back("changeTab " + std::to_string(index) + " " + path);
    }
    // A refusal both returns false and adds the toast here, so a caller that showed one of its own
    // would leave two entries.
    bool ensureSmsPermission() override {
        if (!smsAllowed)
            toasts.push_back("You do not have permission to send messages.");
        return smsAllowed;
    }
    void popToShellRoute() override { journal.steps.push_back("popToShellRoute"); }
    void navigateToSmsThread(nlohmann::ordered_json data) override {
        smsThreads.push_back(std::move(data));
    }
    void navigateToMessageDetails(const Thread& thread, std::optional<std::string> start,
                                  std::optional<std::string> end) override {
        conversations.push_back({thread, std::move(start), std::move(end)});
    }
    void navigateToCallDetailsFromDeeplink(nlohmann::ordered_json arguments) override {
        callDetails.push_back(std::move(arguments));
    }
};

// Calls are kept whole and not put in the journal, so their order against other steps can't be
// seen.
struct FakeDeskPhone : appbloc::DeskPhone {
    std::vector<appbloc::DeskPhoneC2CCallEvent> calls;
    void clickToCall(appbloc::DeskPhoneC2CCallEvent call) override {
        calls.push_back(std::move(call));
    }
};

struct FakeLogUpload : appbloc::LogUpload {
    Journal& journal;
    explicit FakeLogUpload(Journal& j) : journal(j) {}
    void uploadPendingLogs() override { journal.steps.push_back("uploadPendingLogs"); }
};

// The state holder over a full set of fakes.
struct AppBlocFixture {
    // Declared first because the fakes below take a reference to it. Members are destroyed in
    // reverse order, so it also outlives them.
    Journal journal;
    // Has to come before voicemail, which keeps a reference to it for its waits.
    FakeClock clock;
    FakeCallManager calls{journal};
    FakeCallBloc callBloc{journal};
    FakeSubscriptions subscriptions{journal};
    FakeServiceClient client{journal};
    FakeCredentials credentials{journal};
    FakeMessageSync messageSync{journal};
    FakeUserBloc userBloc{journal};
    FakeShell shell{journal};
    FakeConnection connection{journal};
    FakeVoicemail voicemail{journal, clock};
    FakeChannelMessages channelMessages;
    FakeMessages messages{journal};
    FakeCallEvents callEvents;
    FakeSummaries summaries;
    FakeAssistant assistant{journal};
    FakeDeskPhone deskPhone;
    FakeLogUpload logUpload{journal};
    // Declared after the fakes because it works through pointers to them; they must exist before
    // it is built and remain until it is gone.
    std::unique_ptr<AppBloc> bloc;
    Subscription userAttached, callsAttached;

    // State that belongs to the process is reset first, so that nothing from an earlier test
    // reaches the new holder. The user and call sides are attached only once the holder exists.
    AppBlocFixture() {
        AppBloc::resetProcessStateForTesting();
        // The list is filled by position, so it has to follow the order of the members of Ports.
        // The user, call and desk phone fakes are not in it; they come in through the two attach
        // calls.
        bloc = std::make_unique<AppBloc>(
            clock, appbloc::Ports{&calls, &subscriptions, &client, &credentials, &messageSync,
                                  &shell, &connection, &voicemail, &channelMessages, &messages,
                                  &callEvents, &summaries, &assistant, &logUpload});
        userAttached = bloc->attachUser(userBloc);
        callsAttached = bloc->attachCalls(callBloc, deskPhone);
    }
    // The order matters: the attachments end while the holder still exists, then the holder goes,
    // then the timers run out. The fakes are still alive at that point, which a voicemail request
    // waiting on the clock needs, as it reads its fields after the wait.
    ~AppBlocFixture() {
        userAttached.cancel();
        callsAttached.cancel();
        bloc.reset();
        // Whatever still waits on the clock ends now that the holder is gone.
        clock.runOutTimers();
        // Reset again at the end, so code that runs after this fixture and does not use it starts
        // from a fresh state too.
        AppBloc::resetProcessStateForTesting();
    }
    // Together with the arrow operator this lets a test use the fixture like a pointer to the
    // holder, while the fakes stay reachable by name.
    AppBloc& operator*() { return *bloc; }
    AppBloc* operator->() { return bloc.get(); }
};

}  // namespace vennari::test
