// Fakes of what the application state holder drives, recording what it was asked to do.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "platform/clock/fake_clock.h"

namespace vennari::test {

struct Journal {
    std::vector<std::string> steps;
    bool has(const std::string& step) const {
        for (const auto& s : steps)
            if (s == step)
                return true;
        return false;
    }
};

struct FakeCallManager : appbloc::CallManager {
    explicit FakeCallManager(Journal& j) : journal(j) {}
    Journal& journal;
    bool throwOnStop = false;
    bool userAgent = true, registered = true, connected = true, active = false;
    std::vector<std::string> calls;
    void stopAndLogout() override {
        if (throwOnStop)
            throw std::runtime_error("user agent gone");
        journal.steps.push_back("stopAndLogout");
    }
    bool hasActiveCalls() const override { return active; }
    bool hasUserAgent() const override { return userAgent; }
    bool isRegistered() const override { return registered; }
    bool isConnected() const override { return connected; }
    std::optional<std::string> findCallByLumoraCallId(const std::string& id) const override {
        for (const auto& c : calls)
            if (c == id)
                return c;
        return std::nullopt;
    }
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
    void setStarted(bool started) override {
        journal.steps.push_back(started ? "started" : "notStarted");
    }
    void accept(const std::string& id) override { journal.steps.push_back("accept " + id); }
    void decline(const std::string& id) override { journal.steps.push_back("decline " + id); }
    void hangUp(const std::string& id, const std::string& reason) override {
        journal.steps.push_back("hangUp " + id + " " + reason);
    }
    void placeClickToCall(const std::string& number, const std::string&) override {
        journal.steps.push_back("call " + number);
    }
};

struct FakeSubscriptions : appbloc::SubscriptionManager {
    explicit FakeSubscriptions(Journal& j) : journal(j) {}
    Journal& journal;
    bool fail = false;
    QCoro::Task<> dispose() override {
        if (fail)
            throw std::runtime_error("socket stuck");
        journal.steps.push_back("subscriptions.dispose");
        co_return;
    }
};

struct FakeServiceClient : appbloc::ServiceClient {
    explicit FakeServiceClient(Journal& j) : journal(j) {}
    Journal& journal;
    bool fail = false;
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
    void reset() override { journal.steps.push_back("messageSync.reset"); }
    void performEagerSync() override { journal.steps.push_back("messageSync.eagerSync"); }
};

struct FakeUserBloc : appbloc::UserBloc {
    explicit FakeUserBloc(Journal& j) : journal(j) {}
    Journal& journal;
    void startUserInit() override { journal.steps.push_back("startUserInit"); }
    void setFetchedUserValue() override { journal.steps.push_back("setFetchedUserValue"); }
};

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
    void showToast(const std::string& text, const std::string&) override { toasts.push_back(text); }
};

// The state holder over a full set of fakes.
struct AppBlocFixture {
    Journal journal;
    FakeClock clock;
    FakeCallManager calls{journal};
    FakeCallBloc callBloc{journal};
    FakeSubscriptions subscriptions{journal};
    FakeServiceClient client{journal};
    FakeCredentials credentials{journal};
    FakeMessageSync messageSync{journal};
    FakeUserBloc userBloc{journal};
    FakeShell shell{journal};
    std::unique_ptr<AppBloc> bloc;

    AppBlocFixture() {
        AppBloc::resetProcessStateForTesting();
        bloc = std::make_unique<AppBloc>(
            clock, appbloc::Ports{&calls, &callBloc, &subscriptions, &client, &credentials,
                                  &messageSync, &userBloc, &shell});
    }
    ~AppBlocFixture() {
        bloc.reset();
        AppBloc::resetProcessStateForTesting();
    }
    AppBloc& operator*() { return *bloc; }
    AppBloc* operator->() { return bloc.get(); }
};

}  // namespace vennari::test
