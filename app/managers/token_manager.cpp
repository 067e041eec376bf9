/*
 * Holds the current token in memory, mirrors it in secure storage and renews it. Timer ticks,
 * checks and forced refreshes all meet in refreshShared, whose body asks AuthManager for a token
 * and saves it; a completed save reads the record back, which can restart the timer. A save that
 * cannot finish leaves its token in _pending for the next resume or wake. Coroutines that use
 * members after a wait test a LifeToken first, because the manager may be destroyed in between.
 * configure() has to come before the first instance(), which works on a copy of the environment.
 */
#include "app/managers/token_manager.h"

#include <coroutine>
#include <vector>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/managers/auth_manager.h"
#include "app/services/lifecycle_events.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/secure_storage/secure_storage.h"

namespace vennari {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto kReadTimeout = 4s;
constexpr auto kTickPeriod = 300s;
// Twice the tick period, so a token just above the limit is caught one tick later: with 12 minutes
// left a tick passes it over, and the next one sees 7 and refreshes.
constexpr auto kTickRefreshBelow = 10min;
constexpr auto kCheckRefreshMinutes = 5;
constexpr auto kSignOutOverdue = 10min;
constexpr auto kUsableMargin = 30s;
constexpr auto kWakeDelay = 600ms;

// A value that arrives later, awaited by any number of coroutines; each resumes once it is set.
template <class T>
struct Pending {
    std::optional<T> value;
    std::vector<std::coroutine_handle<>> waiters;

    // The first value wins and later calls do nothing, which lets a storage answer and a timeout
    // compete for one result. The waiters are moved to a local list so that nothing a resumed
    // coroutine does to this object disturbs the loop.
    void complete(T v) {
        if (value)
            return;
        value = std::move(v);
        auto resuming = std::move(waiters);
        for (auto waiter : resuming)
            waiter.resume();
    }
};

// Holds a share of the state, so the value outlives whoever created it while a coroutine is
// suspended. Each waiter gets a copy, as several may read the same value; one that comes after
// completion does not suspend at all.
template <class T>
struct PendingAwaiter {
    std::shared_ptr<Pending<T>> state;
    bool await_ready() const noexcept { return state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
    T await_resume() const { return *state->value; }
};

template <class T>
PendingAwaiter<T> waitFor(std::shared_ptr<Pending<T>> state) {
    return PendingAwaiter<T>{std::move(state)};
}

struct StorageAnswer {
    platform::SecureStorage::Status status = platform::SecureStorage::Status::failed;
    std::string value;
    std::string error;
    bool timedOut = false;
};

// The return after the switch covers a value outside the enumeration.
std::string statusName(platform::SecureStorage::Status status) {
    switch (status) {
        case platform::SecureStorage::Status::ok:
            return "ok";
        case platform::SecureStorage::Status::notFound:
            return "notFound";
        case platform::SecureStorage::Status::unavailable:
            return "unavailable";
        case platform::SecureStorage::Status::failed:
            return "failed";
    }
    return "failed";
}

// The stored-token key is read, written and deleted through these; the storage answers on a
// later turn of the loop.
QCoro::Task<StorageAnswer> readStored(std::shared_ptr<platform::SecureStorage> storage,
                                      Clock* clock, LifeToken holderAlive) {
    auto state = std::make_shared<Pending<StorageAnswer>>();
    storage->read(TokenManager::kStorageKey, [state](platform::SecureStorage::ReadResult r) {
        state->complete(StorageAnswer{r.status, std::move(r.value), std::move(r.error), false});
    });
    // Storage and timer share one state, and whichever answers first decides the result. A late
    // storage answer finds the value set and is dropped, so the caller waits about four seconds at
    // most.
    const Clock::TimerId timer = clock->startTimer(kReadTimeout, [state] {
        StorageAnswer late;
        late.timedOut = true;
        state->complete(std::move(late));
    });
    StorageAnswer answer = co_await waitFor(state);
    // The clock is only sure to outlive the holder; a late timer completes nothing twice.
    if (holderAlive.alive())
        clock->cancelTimer(timer);
    co_return answer;
}

// Unlike a read, a write has no time limit: the caller stays suspended until the storage calls
// back. The same holds for removeStored.
QCoro::Task<StorageAnswer> writeStored(std::shared_ptr<platform::SecureStorage> storage,
                                       std::string value) {
    auto state = std::make_shared<Pending<StorageAnswer>>();
    storage->write(TokenManager::kStorageKey, value,
                   [state](platform::SecureStorage::Status status, std::string error) {
                       state->complete(StorageAnswer{status, {}, std::move(error), false});
                   });
    co_return co_await waitFor(state);
}

QCoro::Task<StorageAnswer> removeStored(std::shared_ptr<platform::SecureStorage> storage) {
    auto state = std::make_shared<Pending<StorageAnswer>>();
    storage->remove(TokenManager::kStorageKey,
                    [state](platform::SecureStorage::Status status, std::string error) {
                        state->complete(StorageAnswer{status, {}, std::move(error), false});
                    });
    co_return co_await waitFor(state);
}

// A storage failure as the platform reports it: code and message, never the value.
struct StorageError : std::runtime_error {
    StorageError(std::string code, std::string message)
        : std::runtime_error(code + " " + message),
          code(std::move(code)),
          message(std::move(message)) {}
    std::string code;
    std::string message;
};

TokenManager::Environment& configuredEnvironment() {
    static TokenManager::Environment environment;
    return environment;
}

}  // namespace

// A named type outside the unnamed namespace, because the header forward-declares it for its
// shared pointers. Waiting on it goes through its Pending<bool> base.
struct SharedRefresh : Pending<bool> {};

// ---------------------------------------------------------------------------------------------

void TokenManager::configure(Environment environment) {
    configuredEnvironment() = std::move(environment);
}

TokenManager& TokenManager::instance() {
    // The clock must outlive the manager at exit: statics die in reverse order of creation.
    if (!configuredEnvironment().clock)
        QtClock::instance();
    return lazyInstance<TokenManager>([] { return create(configuredEnvironment()); });
}

std::unique_ptr<TokenManager> TokenManager::create(Environment environment) {
    return std::unique_ptr<TokenManager>(new TokenManager(std::move(environment)));
}

void TokenManager::setInstanceForTesting(std::unique_ptr<TokenManager> manager) {
    instanceSlot<TokenManager>() = std::move(manager);
}

// _clock and _storage are built from _env, so _env must stay declared before them in the class:
// members are initialised in declaration order. _life is made by its default initialiser and is
// ready when the body hands it to the listeners.
TokenManager::TokenManager(Environment environment)
    : _env(std::move(environment)),
      _clock(_env.clock ? _env.clock : &QtClock::instance()),
      _storage(_env.storage ? _env.storage
                            : std::shared_ptr<platform::SecureStorage>(
                                  platform::makeSecureStorage(kStorageService))) {
    if (_env.appLifecycle) {
        std::weak_ptr<HolderLife> life = _life;
        _appLifecycleHandle = _env.appLifecycle->listen(
            [this, life] {
                if (LifeToken(life).alive())
                    runDetached(onAppResumed());
            },
            [] {});
    }
    if (_env.desktopAppLifecycleTracker) {
        // The destructor does not take this listener off the tracker, so the life check is what
        // keeps a later event from using a destroyed manager. Every state other than sleep takes
        // the wake-up path.
        std::weak_ptr<HolderLife> life = _life;
        _env.desktopAppLifecycleTracker->addEventListener(
            [this, life](DesktopLifecycleState state) {
                if (!LifeToken(life).alive())
                    return;
                if (state == DesktopLifecycleState::sleep)
                    onDesktopSleep();
                else
                    runDetached(onDesktopWokeUp());
            });
    }
    ServiceClient::setAccessTokenSource(this);
    Log::d("TokenManager: init");
}

TokenManager::~TokenManager() {
    // Marked before the rest of the teardown, so callbacks and suspended coroutines that run later
    // see that the holder is gone and leave its members alone.
    _life->exists = false;
    if (_timer)
        _clock->cancelTimer(*_timer);
    ServiceClient::clearAccessTokenSource(this);
}

std::string TokenManager::leftText(const Token& token) const {
    return std::to_string(token.remainingMinutes(_clock->now())) + "m left (expires @ " +
           localExpiryText(token.expireTime) + ")";
}

// Without a tracker the desktop counts as awake.
bool TokenManager::desktopSleeping() const {
    return _env.desktopAppLifecycleTracker &&
           _env.desktopAppLifecycleTracker->desktopState() == DesktopLifecycleState::sleep;
}

std::string TokenManager::accessToken() const {
    return _current ? _current->accessToken : std::string();
}

std::string TokenManager::idToken() const {
    return _current ? _current->idToken : std::string();
}

bool TokenManager::hasUsableAccessToken() const {
    return isAccessTokenUsable();
}

// The margin is strict: with exactly 30 seconds left the token is no longer usable, with 31 it is.
// An expired token and an empty access token fail as well.
bool TokenManager::isAccessTokenUsable() const {
    return _current && !_current->accessToken.empty() &&
           _current->expireTime > _clock->now() + kUsableMargin;
}

// ---------------------------------------------------------------------------------------------
// Storage

QCoro::Task<std::optional<Token>> TokenManager::loadToken() {
    // Failures in here are logged and come back as nullopt, the same answer as for no record. The
    // caller therefore cannot tell them apart, and apart from the discard below the token in
    // memory stays as it was.
    LifeToken alive(_life);
    try {
        auto reading = readStored(_storage, _clock, alive);
        StorageAnswer answer = co_await std::move(reading);
        if (!alive.alive())
            co_return std::nullopt;
        // A timeout is handled like a missing record: the memory token is kept and nothing is
        // deleted.
        if (answer.timedOut) {
            Log::e("TokenManager: storage.read timed out (4s)");
            answer.status = platform::SecureStorage::Status::notFound;
        }
        using Status = platform::SecureStorage::Status;
        if (answer.status == Status::unavailable || answer.status == Status::failed)
            throw StorageError(statusName(answer.status), answer.error);
        if (answer.status == Status::notFound) {
            Log::d("TokenManager: loadToken → no token in secure storage");
            co_return std::nullopt;
        }
        const Json record = Json::parse(answer.value);
        // Token::fromStorage would count a record without an expiry from now, making an old token
        // look fresh. Such a record is deleted instead, and the token in memory goes with it.
        if (!record.is_object() || !record.contains("expire_time") ||
            record["expire_time"].is_null()) {
            Log::e("TokenManager: stored token missing expire_time → discarding");
            auto removing = removeStored(_storage);
            co_await std::move(removing);
            if (!alive.alive())
                co_return std::nullopt;
            _current.reset();
            co_return std::nullopt;
        }
        Token stored = Token::fromStorage(record, _clock->now());
        // A record without a tag is accepted. One with another tag is ignored but stays in
        // storage.
        if (!stored.env.empty() && stored.env != "prod") {
            Log::d("TokenManager: env mismatch stored=" + stored.env + " current=prod → ignoring");
            co_return std::nullopt;
        }
        // Memory can be ahead of storage when a save failed or was deferred. If the memory token
        // expires at 11:00 and the stored one at 10:00, memory is kept; on equal times the stored
        // one is taken.
        if (_current && !_current->accessToken.empty() &&
            _current->expireTime > stored.expireTime) {
            Log::d("TokenManager: loadToken kept in-memory token " +
                   std::to_string(_current->remainingMinutes(_clock->now())) +
                   "m left over stored token " +
                   std::to_string(stored.remainingMinutes(_clock->now())) + "m left");
            // A running timer is left alone here, so repeated loads that keep the same token do
            // not push the next tick back.
            if (!_timer)
                startTimer();
            co_return std::optional<Token>(_current);  // a copy: QCoro moves from lvalues
        }
        _current = stored;
        startTimer();
        Log::d("TokenManager: 🔄loadToken → " + leftText(stored));
        co_return stored;
    } catch (const StorageError& e) {
        // StorageError is itself a std::exception, so its handler has to stay ahead of the general
        // one.
        Log::e("TokenManager: loadToken PlatformException: " + e.code + " " + e.message);
    } catch (const std::exception& e) {
        Log::e(std::string("TokenManager: loadToken unexpected error: ") + e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<> TokenManager::setToken(Token token) {
    LifeToken alive(_life);
    Log::d("TokenManager: setToken → newToken " + leftText(token));
    // Current before the write starts, so requests made during the save already use the new token.
    // The older owed token is dropped, or a later resume would write it over this one.
    _current = token;
    _pending.reset();
    auto saving = attemptSaveToken(token);
    co_await std::move(saving);
    if (!alive.alive())
        co_return;
    // Needed for a save that failed or was deferred, since then no reload has started the timer.
    // After a successful save it merely restarts the period.
    startTimer();
}

QCoro::Task<> TokenManager::attemptSaveToken(Token token) {
    LifeToken alive(_life);
    Log::d("TokenManager: attemptSaveToken");
    const std::string record = token.toStorageRecord().dump();
    // Nothing is written during sleep; the token becomes a debt that onDesktopWokeUp or
    // onAppResumed pays through tryPersistPendingToken.
    if (desktopSleeping()) {
        Log::d("TokenManager: device sleeping - deferring save");
        _pending = token;
        co_return;
    }
    try {
        auto writing = writeStored(_storage, record);
        StorageAnswer answer = co_await std::move(writing);
        if (!alive.alive())
            co_return;
        if (answer.status != platform::SecureStorage::Status::ok)
            throw StorageError(statusName(answer.status), answer.error);
        Log::d("✅ TokenManager: _attemptSaveToken → " + leftText(token));
        auto loading = loadToken();
        co_await std::move(loading);
        if (!alive.alive())
            co_return;
        // Another token may have become owed while this write was running, so the debt is cleared
        // only when it is for the token just written.
        if (_pending && _pending->accessToken == token.accessToken)
            _pending.reset();
    } catch (const StorageError& e) {
        Log::e("TokenManager: _attemptSaveToken PlatformException: " + e.code + " " + e.message);
        _pending = token;
    } catch (const std::exception& e) {
        Log::e(std::string("TokenManager: _attemptSaveToken unexpected error: ") + e.what());
        _pending = token;
    }
}

QCoro::Task<> TokenManager::tryPersistPendingToken() {
    if (!_pending)
        co_return;
    Log::d("TokenManager: trying to persist pending token on resume/wake");
    // The token is passed by value, so the save keeps its own copy even when it resets _pending.
    auto saving = attemptSaveToken(*_pending);
    co_await std::move(saving);
}

QCoro::Task<> TokenManager::clearToken() {
    // Memory is emptied before the wait, so accessToken() is empty at once and stays so even if
    // the deletion fails. A refresh answer arriving later finds no current token and is ignored.
    // No member is used after the wait, hence no life check.
    _current.reset();
    _pending.reset();
    _signedOutFor.reset();
    clearTimer();
    auto removing = removeStored(_storage);
    StorageAnswer answer = co_await std::move(removing);
    using Status = platform::SecureStorage::Status;
    if (answer.status != Status::ok && answer.status != Status::notFound)
        throw StorageError(statusName(answer.status), answer.error);
}

// ---------------------------------------------------------------------------------------------
// The periodic check

void TokenManager::startTimer() {
    // Clearing first keeps at most one timer running, and without a token none is started. Started
    // at 10:00, the first tick comes at 10:05, but a check runs immediately.
    clearTimer();
    if (!_current)
        return;
    Log::d("TokenManager: ⏱️Timer started → " + leftText(*_current));
    armTick();
    // When a refresh saves its token, the reload ends up here with _shared still set. A check that
    // finds the token due then joins that refresh, and being detached it does not hold up the save
    // it came from.
    runDetached(checkAndRefreshTokenIfNeeded());
}

void TokenManager::clearTimer() {
    if (_timer)
        _clock->cancelTimer(*_timer);
    _timer.reset();
}

void TokenManager::armTick() {
    std::weak_ptr<HolderLife> life = _life;
    // _timer holds the id of the coming tick before tick() runs. If that work signs the user out,
    // clearTimer() can cancel it; arming afterwards would bring the timer back.
    _timer = _clock->startTimer(kTickPeriod, [this, life] {
        if (!LifeToken(life).alive())
            return;
        armTick();  // periodic: the next tick is due a period after this one, whatever it does
        runDetached(tick());
    });
}

// Neither the timer nor a check refreshes while refreshing is paused or the desktop sleeps.
bool TokenManager::refreshHeld(const char* step) const {
    if (_refreshPaused) {
        Log::d(std::string("TokenManager: ") + step + " skipped - refresh paused");
        return true;
    }
    if (desktopSleeping()) {
        Log::d(std::string("TokenManager: ") + step + " skipped - device sleeping");
        return true;
    }
    return false;
}

QCoro::Task<> TokenManager::tick() {
    // The timer can outlive the token, because loadToken may drop it without clearing the timer.
    if (!_current)
        co_return;
    if (refreshHeld("Timer.periodic"))
        co_return;
    if (_refreshing) {
        Log::d("TokenManager: Timer.periodic skipped - refresh already in progress");
        co_return;
    }
    Log::d("TokenManager: Timer.periodic token → " + leftText(*_current));
    if (_current->expireTime - _clock->now() < kTickRefreshBelow) {
        Log::d("🔄 Token Refresh Needed → " + leftText(*_current));
        auto refreshing = refreshTokenWithSerialization();
        co_await std::move(refreshing);
    }
}

QCoro::Task<> TokenManager::checkAndRefreshTokenIfNeeded() {
    if (!_current)
        co_return;
    if (refreshHeld("checkAndRefreshTokenIfNeeded"))
        co_return;
    // Whole minutes truncated toward zero, so an expired token (negative) refreshes too.
    const auto left =
        std::chrono::duration_cast<std::chrono::minutes>(_current->expireTime - _clock->now());
    // With truncation, 5 minutes 59 seconds count as 5 and refresh, while 6 minutes do not.
    if (left.count() <= kCheckRefreshMinutes) {
        auto refreshing = refreshTokenWithSerialization();
        co_await std::move(refreshing);
    }
}

// ---------------------------------------------------------------------------------------------
// Refresh

QCoro::Task<> TokenManager::refreshTokenWithSerialization() {
    auto refreshing = refreshShared();
    co_await std::move(refreshing);
}

QCoro::Task<bool> TokenManager::refreshShared() {
    // A local share is kept because the body clears _shared when it ends, perhaps before this
    // function reaches its wait. In that case the value is already set and the wait returns at
    // once.
    std::shared_ptr<SharedRefresh> shared = _shared;
    if (!shared) {
        shared = std::make_shared<SharedRefresh>();
        // Published before the body starts, so a caller arriving while it runs joins it instead of
        // sending the same refresh token a second time.
        _shared = shared;
        runDetached(
            runRefreshBody(shared));  // runs on; every caller meanwhile waits for the same result
    }
    co_return co_await waitFor(std::static_pointer_cast<Pending<bool>>(shared));
}

QCoro::Task<> TokenManager::runRefreshBody(std::shared_ptr<SharedRefresh> shared) {
    LifeToken alive(_life);
    auto body = refreshTokenBody();
    const bool usable = co_await std::move(body);
    // _shared is released before the waiters resume; otherwise one that asks for another refresh
    // straight away would join the finished one. Completion follows even when the manager is gone,
    // so no waiter stays suspended.
    if (alive.alive() && _shared == shared)
        _shared.reset();
    shared->complete(usable);
}

QCoro::Task<bool> TokenManager::refreshTokenBody() {
    LifeToken alive(_life);
    if (!_current)
        co_return false;
    _refreshing = true;
    // Clears the flag on every way out, early returns and exceptions included, but leaves it alone
    // once the manager is gone.
    struct ClearFlag {
        TokenManager* self;
        LifeToken alive;
        ~ClearFlag() {
            if (alive.alive())
                self->_refreshing = false;
        }
    } clearFlag{this, alive};
    try {
        if (_env.hasNetwork) {
            auto checking = _env.hasNetwork();
            const bool network = co_await std::move(checking);
            if (!alive.alive())
                co_return false;
            // Being offline does not sign the user out, however long the token has been expired;
            // the caller just learns whether the current token still serves.
            if (!network) {
                Log::d("TokenManager: network check failed (hasNetwork=false) — not refreshing");
                co_return isAccessTokenUsable();
            }
        }
        if (!_current)
            co_return false;
        // The mark is tied to one refresh token, so a new sign-in with a different one refreshes
        // normally without any reset. An empty mark equals no token.
        if (_signedOutFor == _current->refreshToken) {
            Log::d("TokenManager: refresh token already given up on, signing out — not refreshing");
            co_return false;
        }
        // Copied because _current may change during the wait; the copy later shows whether the
        // answer still concerns the current token.
        const std::string sent = _current->refreshToken;
        auto recycling = AuthManager::instance().recycleAccessToken(sent, this);
        TokenRecycleOutcome outcome = co_await std::move(recycling);
        if (!alive.alive())
            co_return false;
        // The recycle flow may already have made the new token current. The refresh token then
        // differs from the one sent, yet the answer is not stale, so this case is told apart
        // first.
        const bool installed =
            outcome.token && _current && _current->accessToken == outcome.token->accessToken;
        if (!installed && (!_current || _current->refreshToken != sent)) {
            // Cleared or replaced while the answer was on its way: it is about a token gone.
            Log::d("TokenManager: refresh answer for a replaced token — ignored");
            co_return isAccessTokenUsable();
        }
        const std::string status =
            outcome.statusCode ? std::to_string(*outcome.statusCode) : std::string("null");
        if (!outcome.token) {
            // Negative while the token is still valid. A transient failure 12 minutes after expiry
            // signs out, one 8 minutes after keeps the token for another try, and a rejection
            // signs out whatever time is left.
            const auto overdue = _current ? _clock->now() - _current->expireTime : Microseconds(0);
            if (outcome.rejected || overdue > kSignOutOverdue) {
                std::string reason =
                    outcome.rejected
                        ? "refresh token rejected (status=" + status + ")"
                        : "transient failure but token expired " +
                              std::to_string(
                                  std::chrono::duration_cast<std::chrono::minutes>(overdue)
                                      .count()) +
                              "m ago (> 10m)";
                Log::d("TokenManager: failed to retrieve new token — " + reason + " → logging out");
                reportAppEvent(outcome.rejected ? "token refused" : "token expired");
                // Set before signOut(), so renewals requested while the sign-out is under way end
                // at the check above.
                _signedOutFor = sent;
                if (_env.signOut)
                    _env.signOut();
                co_return false;
            }
            Log::d("TokenManager: refresh failed transiently (status=" + status +
                   " error=" + outcome.error.value_or("null") + ") — keeping current token (" +
                   (_current ? std::to_string(_current->remainingMinutes(_clock->now())) : "0") +
                   "m left), will retry");
            co_return isAccessTokenUsable();
        }
        Log::d("TokenManager: retrieved new token (serialized) " + leftText(*outcome.token));
        if (_current && _current->accessToken == outcome.token->accessToken) {
            Log::d("TokenManager: duplicate token from recycle flow — skipping save");
        } else {
            // Set here because attemptSaveToken does not do it before writing. A failed save does
            // not fail the refresh: the token stays usable in memory and is owed to storage.
            _current = outcome.token;
            auto saving = attemptSaveToken(*outcome.token);
            co_await std::move(saving);
            if (!alive.alive())
                co_return false;
        }
        co_return isAccessTokenUsable();
    } catch (const std::exception& e) {
        Log::e(std::string("TokenManager: _refreshTokenWithSerialization error: ") + e.what());
        if (!alive.alive())
            co_return false;
        co_return isAccessTokenUsable();
    }
}

QCoro::Task<bool> TokenManager::forceRefreshToken(bool notifySubscriptions) {
    LifeToken alive(_life);
    if (!_current)
        co_return false;
    const std::string before = _current->accessToken;
    auto refreshing = refreshShared();
    const bool usable = co_await std::move(refreshing);
    if (!alive.alive())
        co_return usable;
    // The comparison keeps a refresh that left the old token in place from notifying. Each caller
    // that joined the same refresh makes this test for itself, so the callback may run once per
    // caller.
    if (usable && accessToken() != before && notifySubscriptions && _env.onAccessTokenRefreshed)
        _env.onAccessTokenRefreshed();
    co_return usable;
}

void TokenManager::forceRefreshTokenInBackground() {
    runDetached(forceRefreshToken());
}

QCoro::Task<bool> TokenManager::renewRefusedToken(std::string refused) {
    LifeToken alive(_life);
    if (!_current)
        co_return false;
    // True tells the caller that a token other than the refused one is now current.
    if (_current->accessToken != refused)
        co_return true;  // a refresh that ended after the request went out already replaced it
    auto refreshing = forceRefreshToken();
    const bool usable = co_await std::move(refreshing);
    if (!alive.alive())
        co_return false;
    // Usable alone is not enough: after a transient failure the old token may still have time
    // left, yet it is the very one that was refused.
    co_return usable&& _current && _current->accessToken != refused;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

QCoro::Task<> TokenManager::onAppResumed() {
    LifeToken alive(_life);
    // The owed write goes first, so that the reload at the end reads a record that is up to date
    // if the write succeeded.
    auto persisting = tryPersistPendingToken();
    co_await std::move(persisting);
    if (!alive.alive())
        co_return;
    auto reloading = refreshThenReload();
    co_await std::move(reloading);
}

// Back from the background or from sleep: a token that is due is refreshed, then the stored
// record is read again.
QCoro::Task<> TokenManager::refreshThenReload() {
    LifeToken alive(_life);
    auto checking = checkAndRefreshTokenIfNeeded();
    co_await std::move(checking);
    if (!alive.alive())
        co_return;
    auto loading = loadToken();
    co_await std::move(loading);
}

void TokenManager::onDesktopSleep() {
    Log::d("TokenManager: Desktop sleeping/locked - pausing refresh");
    // Stops new ticks and checks, but not a refresh already under way; its save is deferred if the
    // tracker reports sleep by then.
    _refreshPaused = true;
    clearTimer();
}

QCoro::Task<> TokenManager::onDesktopWokeUp() {
    LifeToken alive(_life);
    Log::d("TokenManager: Desktop woke up");
    // Lifted first, or the check in refreshThenReload would be skipped. If the desktop falls
    // asleep again during the delay below, the flag is set anew and that check is held.
    _refreshPaused = false;
    auto persisting = tryPersistPendingToken();
    co_await std::move(persisting);
    if (!alive.alive())
        co_return;
    co_await delay(*_clock, kWakeDelay);
    if (!alive.alive())
        co_return;
    auto reloading = refreshThenReload();
    co_await std::move(reloading);
    if (!alive.alive())
        co_return;
    // Going to sleep cancelled the timer, and a reload that finds no record does not bring it
    // back. Subscriptions open last, after a due token has had its chance to be refreshed.
    startTimer();
    if (_env.initializeSubscriptions) {
        auto opening = _env.initializeSubscriptions();
        co_await std::move(opening);
    }
}

}  // namespace vennari
