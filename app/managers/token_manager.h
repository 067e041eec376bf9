// TokenManager: the signed-in user's OAuth token for the whole process. Keeps the current token
// in memory and its record in secure storage under "token", refreshes it before it expires with
// one refresh in flight shared by every caller, owes a write that failed or fell into a desktop
// sleep, pauses while the desktop sleeps or is locked, and signs the user out when the refresh
// token is refused or the token has been expired for more than 10 minutes.
//
// Process-wide, created on first use with the environment given to configure(); UI thread only.
// Lines it logs give remaining minutes and local expiry times, never a token.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/liveness.h"
#include "app/managers/token.h"
#include "app/services/client.h"
#include "app/utils/small_enums.h"
#include "platform/clock/clock.h"

namespace vennari {

namespace platform {
class SecureStorage;
}
class AppLifecycleEvents;
class DesktopLifecycleTracker;

class TokenManager final : public AccessTokenSource {
public:
    // What the token holder uses of its neighbours; unset members do nothing.
    struct Environment {
        Clock* clock = nullptr;                            // null: the Qt clock
        std::shared_ptr<platform::SecureStorage> storage;  // null: the keyring
        DesktopLifecycleTracker* desktopAppLifecycleTracker = nullptr;
        AppLifecycleEvents* appLifecycle = nullptr;
        // NetworkUtil.hasNetwork of the connectivity layer; null: the network is taken as up.
        std::function<QCoro::Task<bool>()> hasNetwork;
        // SubscriptionManager.onAccessTokenRefreshed and .initializeSubscriptions.
        std::function<void()> onAccessTokenRefreshed;
        std::function<QCoro::Task<>()> initializeSubscriptions;
        // AppLogoutEvent to the root view's AppBloc and the route "/login", when mounted.
        std::function<void()> signOut;
    };

    static constexpr const char* kStorageKey = "token";
    static constexpr const char* kStorageService = "Vennari";

    static void configure(Environment environment);
    static TokenManager& instance();
    // A fresh instance for tests; install it with setInstanceForTesting.
    static std::unique_ptr<TokenManager> create(Environment environment);
    static void setInstanceForTesting(std::unique_ptr<TokenManager> manager);
    ~TokenManager() override;

    // Reads the stored record and makes it current (see the environment rule on "env").
    QCoro::Task<std::optional<Token>> loadToken();
    // Makes a new token current, writes it and restarts the periodic check.
    QCoro::Task<> setToken(Token token);
    const std::optional<Token>& token() const { return _current; }
    // The empty text when signed out.
    std::string accessToken() const override;
    std::string idToken() const;
    bool hasUsableAccessToken() const;

    // Refreshes when 5 whole minutes or less remain.
    QCoro::Task<> checkAndRefreshTokenIfNeeded();
    // Runs or joins the refresh in flight; true when the access token is usable afterwards.
    QCoro::Task<bool> forceRefreshToken(bool notifySubscriptions = true);
    void forceRefreshTokenInBackground() override;
    QCoro::Task<bool> renewRefusedToken(std::string refused) override;

    void startTimer();
    void clearTimer();
    // The application came back to the foreground.
    QCoro::Task<> onAppResumed();
    // At sign-out: forgets the tokens, stops the timer and deletes the stored record. A failed
    // deletion is thrown to the caller.
    QCoro::Task<> clearToken();

    Clock& clock() const { return *_clock; }
    bool refreshPaused() const { return _refreshPaused; }
    // A refresh is running; callers meanwhile join it.
    bool refreshInFlight() const { return _shared != nullptr; }
    // Whether this holder still exists, for work that outlives a call into it.
    std::weak_ptr<HolderLife> life() const { return _life; }
    const std::optional<Token>& pendingToken() const { return _pending; }

private:
    explicit TokenManager(Environment environment);

    QCoro::Task<> refreshTokenWithSerialization();
    QCoro::Task<bool> refreshShared();
    QCoro::Task<> runRefreshBody(std::shared_ptr<struct SharedRefresh> shared);
    QCoro::Task<bool> refreshTokenBody();
    QCoro::Task<> attemptSaveToken(Token token);
    QCoro::Task<> tryPersistPendingToken();
    bool isAccessTokenUsable() const;
    bool desktopSleeping() const;
    void onDesktopSleep();
    QCoro::Task<> onDesktopWokeUp();
    void armTick();
    QCoro::Task<> tick();
    bool refreshHeld(const char* step) const;
    QCoro::Task<> refreshThenReload();
    std::string leftText(const Token& token) const;

    Environment _env;
    Clock* _clock;
    std::shared_ptr<platform::SecureStorage> _storage;
    std::optional<Token> _current;
    std::optional<Token> _pending;
    bool _refreshPaused = false;
    bool _refreshing = false;
    std::shared_ptr<SharedRefresh> _shared;
    // The refresh token whose failure asked for the sign-out: whatever runs until the sign-out
    // clears it (every request refused with the old access token asks for a renewal) is answered
    // at once, without asking the identity server again or signing out once more.
    std::optional<std::string> _signedOutFor;
    std::optional<Clock::TimerId> _timer;
    std::shared_ptr<void> _appLifecycleHandle;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
