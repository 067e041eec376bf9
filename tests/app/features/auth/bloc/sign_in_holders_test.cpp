// The splash's start-up check, the sign-in and the sign-out holders over fakes: the refresh
// rule at the 30-minute line on a fake clock, time-outs and failures of the token load and the
// refresh, the redirect's checks (state, error, no code), a code that yields no token, repeated
// reports of one redirect, and a sign-out that waits for the identity server's confirmation,
// reports the user offline before the token goes, and completes once, also when the cookies
// stay or the presence is never answered.
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QTest>
#include <deque>
#include <set>

#include "app/features/auth/bloc/login_cubit.h"
#include "app/features/auth/bloc/login_urls.h"
#include "app/features/auth/bloc/logout_cubit.h"
#include "app/features/auth/bloc/pkce.h"
#include "app/features/auth/bloc/splash_check.h"
#include "app/features/auth/bloc/webview_utils.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/support/qt_wait.h"

namespace vennari::auth {
namespace {

using namespace std::chrono_literals;

// A promise the test resolves: the fake neighbour answers when told. One that goes out of
// scope answers a default value and lets its waiter finish first, so that no wait outlives it
// (the waiter would read a dead object, and its frame would never end).
template <class T>
struct Pending {
    std::optional<T> value;
    bool started = false;
    bool finished = false;
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        if (!started || finished)
            return;
        if (!value)
            value.emplace();
        test::waitUntil([this] { return finished; }, 5s);
    }
    QCoro::Task<T> wait() {
        started = true;
        while (!value)
            co_await QCoro::sleepFor(1ms);
        T answer = *value;
        finished = true;
        co_return answer;
    }
};

class FakeWebView final : public platform::WebView {
public:
    explicit FakeWebView(std::vector<std::string>* loads) : _loads(loads) {}
    void setBackgroundColor(uint32_t) override {}
    void setUserAgent(const std::string& agent) override { userAgent = agent; }
    QCoro::Task<> runScript(std::string) override { co_return; }
    QCoro::Task<bool> loadUrl(std::string url) override {
        _loads->push_back(url);
        co_return onLoad ? onLoad(*this, url) : true;
    }
    void goBack() override {}
    void setUrlListener(std::function<void(const std::string&)> listener) override {
        _listener = std::move(listener);
    }
    void dispose() override { _listener = nullptr; }
    void navigate(const std::string& url) {
        if (_listener)
            _listener(url);
    }
    std::string userAgent;
    // How a load ends (it may navigate first); unset: loaded.
    std::function<bool(FakeWebView&, const std::string& url)> onLoad;

private:
    std::vector<std::string>* _loads;
    std::function<void(const std::string&)> _listener;
};

class FakeCookies final : public platform::CookieStore {
public:
    int failuresLeft = 0;
    int calls = 0;
    int cookies = 3;
    QCoro::Task<Outcome> deleteAll() override {
        ++calls;
        if (failuresLeft > 0) {
            --failuresLeft;
            co_return Outcome{false, "2 cookies remain after deletion"};
        }
        cookies = 0;
        co_return Outcome{true, {}};
    }
    int count() const override { return cookies; }
};

class SignInHolders : public test::LogFixture {
protected:
    // The holders' own waits (message hiding, the sign-out's time limit) are on the fake clock:
    // time moves past them once the test's holders are gone, so each wait ends as it would in
    // the application, seeing its holder closed, instead of staying suspended for ever.
    void TearDown() override {
        clock.runOutTimers();
        QCoreApplication::processEvents();
        test::LogFixture::TearDown();
    }
    // Lets fake time pass in small steps with the loop running between them.
    void pass(std::chrono::milliseconds total) {
        for (auto t = 0ms; t < total; t += 10ms) {
            clock.advance(10ms);
            QCoreApplication::processEvents();
        }
    }
    bool logged(const std::string& text) {
        drain();
        for (const auto& line : consoleLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    Token tokenWithLeft(std::chrono::seconds left) {
        return Token{"access", "refresh", "id-token", 3600, clock.now() + left, "prod"};
    }
};

// ---- the splash check ------------------------------------------------------------------

struct SplashRun {
    std::vector<std::string> outcomes;
    int refreshes = 0;
};

TEST_F(SignInHolders, SplashRefreshesBelowThirtyWholeMinutesOnly) {
    struct Case {
        std::chrono::seconds left;
        bool refreshAnswer;
        bool refreshExpected;
        const char* outcome;
    };
    const Case cases[] = {
        {29min + 59s, true, true, "signedIn"},   // 29 whole minutes: refreshed
        {30min + 5s, false, false, "signedIn"},  // 30 whole minutes: used as it is
        {0s, false, true, "login"},              // expired: a refresh is tried and fails
    };
    for (const Case& c : cases) {
        SplashRun run;
        SignInPorts ports;
        const Token token = tokenWithLeft(c.left);
        ports.loadToken = [token]() -> QCoro::Task<std::optional<Token>> { co_return token; };
        ports.forceRefresh = [&run, answer = c.refreshAnswer]() -> QCoro::Task<bool> {
            ++run.refreshes;
            co_return answer;
        };
        SplashCheck check(clock, ports,
                          {[&] { run.outcomes.push_back("signedIn"); },
                           [&] { run.outcomes.push_back("login"); }});
        check.start();
        ASSERT_TRUE(test::waitUntil([&] { return check.finished(); }, 2s)) << c.left.count();
        EXPECT_EQ(run.refreshes, c.refreshExpected ? 1 : 0) << c.left.count() << " s left";
        EXPECT_EQ(run.outcomes, std::vector<std::string>{c.outcome}) << c.left.count();
    }
    EXPECT_TRUE(logged("Startup: ⏳ Token expiry → 29m left"));
    EXPECT_TRUE(logged("Startup: ⏳ Token expiry → 30m left"));
    EXPECT_TRUE(logged("Startup: Refresh SUCCESS → Navigating to KEYPAD"));
    EXPECT_TRUE(logged("Startup: Auth OK → Navigating to KEYPAD"));
    EXPECT_TRUE(logged("Startup: Refresh FAILED → LOGIN"));
}

TEST_F(SignInHolders, SplashTimeOutsAndFailuresOpenTheSignInPage) {
    // A load that never answers: after 5 s the sign-in page.
    {
        Pending<std::optional<Token>> load;
        SignInPorts ports;
        ports.loadToken = [&load] { return load.wait(); };
        std::vector<std::string> outcomes;
        SplashCheck check(
            clock, ports,
            {[&] { outcomes.push_back("signedIn"); }, [&] { outcomes.push_back("login"); }});
        check.start();
        pass(4900ms);
        EXPECT_TRUE(outcomes.empty()) << "still waiting before 5 s";
        pass(200ms);
        ASSERT_TRUE(test::waitUntil([&] { return check.finished(); }, 2s));
        EXPECT_EQ(outcomes, std::vector<std::string>{"login"});
    }
    // A refresh that throws, and one that outlasts 5 s.
    for (bool throws : {true, false}) {
        Pending<bool> refresh;
        SignInPorts ports;
        const Token token = tokenWithLeft(10min);
        ports.loadToken = [token]() -> QCoro::Task<std::optional<Token>> { co_return token; };
        if (throws)
            ports.forceRefresh = []() -> QCoro::Task<bool> {
                throw std::runtime_error("identity server unreachable");
                co_return true;
            };
        else
            ports.forceRefresh = [&refresh] { return refresh.wait(); };
        std::vector<std::string> outcomes;
        SplashCheck check(
            clock, ports,
            {[&] { outcomes.push_back("signedIn"); }, [&] { outcomes.push_back("login"); }});
        check.start();
        if (!throws)
            pass(5100ms);
        ASSERT_TRUE(test::waitUntil([&] { return check.finished(); }, 2s)) << throws;
        EXPECT_EQ(outcomes, std::vector<std::string>{"login"}) << throws;
    }
    EXPECT_TRUE(logged("Startup: Token load TIMEOUT (0:00:05.000000)"));
    EXPECT_TRUE(logged("Startup: Refresh FAILED → identity server unreachable"));
    EXPECT_TRUE(logged("Startup: Refresh TIMEOUT (0:00:05.000000)"));
}

TEST_F(SignInHolders, ASplashDroppedMeanwhileSendsNothing) {
    Pending<std::optional<Token>> load;
    SignInPorts ports;
    ports.loadToken = [&load] { return load.wait(); };
    int outcomes = 0;
    {
        SplashCheck check(clock, ports, {[&] { ++outcomes; }, [&] { ++outcomes; }});
        check.start();
        ASSERT_TRUE(test::waitUntil([&] { return load.started; }));
    }
    load.value = tokenWithLeft(2h);
    ASSERT_TRUE(test::waitUntil([&] { return load.finished; }));
    test::drainLoop();
    EXPECT_EQ(outcomes, 0);
}

// ---- PKCE and addresses ------------------------------------------------------------------

TEST(SignInAddresses, PkceValuesAndPageKinds) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string verifier = generateCodeVerifier();
        ASSERT_EQ(verifier.size(), 128u);
        EXPECT_EQ(verifier.find_first_not_of(
                      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._~"),
                  std::string::npos);
        const std::string challenge = generateCodeChallenge(verifier);
        EXPECT_EQ(challenge.size(), 43u);
        EXPECT_EQ(challenge.find_first_of("=+/"), std::string::npos);
        const std::string state = randomState();
        EXPECT_EQ(state.size(), 20u);
        seen.insert(verifier);
    }
    EXPECT_EQ(seen.size(), 20u);
    // RFC 7636 appendix B.
    EXPECT_EQ(generateCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    struct Page {
        const char* url;
        bool login;
        bool back;
    };
    const Page pages[] = {
        {"https://id.example/connect/authorize?redirect_uri=http%3A%2F%2Flocalhost%3A4000%2F", true,
         false},
        {"https://id.example/Account/Login?ReturnUrl=x", true, false},
        {"https://id.example/Account/ForgotPassword", true, true},
        {"https://id.example/connect/endsession?id_token_hint=x", false, true},
        {"https://id.example/connect/checksession", false, true},
        {"http://localhost:4000/?code=abc&state=s", false, false},
    };
    for (const Page& page : pages) {
        EXPECT_EQ(isLoginPage(page.url), page.login) << page.url;
        EXPECT_EQ(showBackButton(page.url), page.back) << page.url;
    }
    EXPECT_EQ(withoutQuery("http://localhost:4000/?code=secret#x"), "http://localhost:4000/");
}

// ---- the sign-in holder --------------------------------------------------------------------

struct LoginRig {
    std::vector<std::string> loads;
    FakeWebView* view = nullptr;
    int signIns = 0;
    int exchanges = 0;
    std::string exchangedCode;
    std::string exchangedVerifier;
    bool issue = true;
    std::function<bool(FakeWebView&, const std::string& url)> onLoad;
    FakeCookies cookies;
    std::unique_ptr<LoginCubit> cubit;

    void make(Clock& clock) {
        SignInPorts ports;
        ports.identityBaseUrl = "https://id.example";
        ports.listenerPort = 0;  // any free port: these tests do not use the listener
        ports.cookies = &cookies;
        ports.exchangeCode = [this](std::string code, std::string verifier) -> QCoro::Task<bool> {
            ++exchanges;
            exchangedCode = code;
            exchangedVerifier = verifier;
            co_return issue;
        };
        cubit = std::make_unique<LoginCubit>(
            clock, ports,
            [this] {
                auto v = std::make_unique<FakeWebView>(&loads);
                v->onLoad = [this](FakeWebView& view, const std::string& url) {
                    return onLoad ? onLoad(view, url) : true;
                };
                view = v.get();
                return v;
            },
            [this] { ++signIns; });
    }
};

class LoginHolder : public SignInHolders {
protected:
    void SetUp() override {
        SignInHolders::SetUp();
        rig.make(clock);
        rig.cubit->start();
        pass(150ms);
        ASSERT_TRUE(test::waitUntil([&] { return !rig.loads.empty(); }, 2s));
    }
    std::string redirect(const std::string& query) { return "http://localhost:4000/?" + query; }
    LoginRig rig;
};

TEST_F(LoginHolder, TheAuthorizeRequestCarriesPkceAndState) {
    const std::string& url = rig.loads.back();
    EXPECT_EQ(url.rfind("https://id.example/connect/authorize?response_type=code&scope=roles+"
                        "profile+permissions+openid+offline_access+read+write&client_id="
                        "corvina-agent-app&redirect_uri=http%3A%2F%2Flocalhost%3A4000%2F&state=",
                        0),
              0u)
        << url;
    EXPECT_NE(url.find("&state=" + rig.cubit->requestState() + "&code_challenge_method=S256"),
              std::string::npos);
    EXPECT_EQ(rig.view->userAgent, "Vennari");
    EXPECT_GE(rig.cookies.calls, 1) << "cookies are cleared before authorization";
    EXPECT_FALSE(rig.cubit->state().loading);
}

TEST_F(LoginHolder, ARedirectWithTheRightStateSignsInOnlyWithAnIssuedToken) {
    const std::string state = rig.cubit->requestState();
    rig.view->navigate(redirect("code=the-code&state=" + state + "&iss=x"));
    ASSERT_TRUE(test::waitUntil([&] { return rig.signIns == 1; }, 2s));
    EXPECT_EQ(rig.exchangedCode, "the-code");
    EXPECT_EQ(rig.exchangedVerifier.size(), 128u);
    EXPECT_TRUE(rig.cubit->state().exchanging) << "the cover stays until the page is left";
    // The same redirect reported again (navigation, then the address change) is one answer.
    rig.view->navigate(redirect("code=the-code&state=" + state + "&iss=y"));
    test::drainLoop();
    EXPECT_EQ(rig.exchanges, 1);
    EXPECT_EQ(rig.signIns, 1);
    EXPECT_FALSE(logged("the-code")) << "the code is never logged";
}

TEST_F(LoginHolder, RefusedRedirectsAndACodeWithoutTokenShowAMessageAndStartAgain) {
    struct Case {
        std::string query;  // "STATE" stands for the state sent
        const char* message;
        bool exchanges;
    };
    const Case cases[] = {
        {"code=c&state=another", LoginCubit::kRefused, false},
        {"error=access_denied&state=STATE", LoginCubit::kRefused, false},
        {"state=STATE", LoginCubit::kRefused, false},
        {"code=&state=STATE", LoginCubit::kRefused, false},
        {"code=c&state=STATE", LoginCubit::kNoToken, true},
    };
    rig.issue = false;
    for (const Case& c : cases) {
        std::string query = c.query;
        if (auto at = query.find("STATE"); at != std::string::npos)
            query.replace(at, 5, rig.cubit->requestState());
        const int serial = rig.cubit->state().messageSerial;
        const size_t loads = rig.loads.size();
        const int exchanges = rig.exchanges;
        rig.view->navigate(redirect(query));
        ASSERT_TRUE(test::waitUntil([&] { return rig.cubit->state().messageSerial > serial; }, 2s))
            << query;
        EXPECT_EQ(rig.cubit->state().message, c.message) << query;
        EXPECT_EQ(rig.exchanges - exchanges, c.exchanges ? 1 : 0) << query;
        EXPECT_FALSE(rig.cubit->state().exchanging);
        // The sign-in starts again with a new request.
        pass(400ms);
        ASSERT_TRUE(test::waitUntil([&] { return rig.loads.size() > loads; }, 2s)) << query;
    }
    EXPECT_EQ(rig.signIns, 0) << "no redirect here is a sign-in";
}

// An authorize page that ends unloaded where it was asked for (the identity server cannot be
// reached) is a failure that starts over; one the identity server's redirect replaced, or one
// whose redirect is being exchanged, is not.
TEST_F(LoginHolder, AnAuthorizePageThatFailsToLoadStartsOverOneThatWentOnDoesNot) {
    struct Case {
        const char* name;
        const char* goesOnTo;  // nullptr: stays on the authorize address
        bool failure;
    };
    const Case cases[] = {
        {"unreachable", nullptr, true},
        {"an engine error page", "chrome-error://chromewebdata/", true},
        {"redirected to the sign-in page", "https://id.example/Account/Login?ReturnUrl=x", false},
    };
    for (const Case& c : cases) {
        rig.onLoad = [&](FakeWebView& view, const std::string& url) {
            view.navigate(url);
            if (c.goesOnTo)
                view.navigate(c.goesOnTo);
            rig.onLoad = nullptr;  // the next attempt loads
            return false;
        };
        const int serial = rig.cubit->state().messageSerial;
        const size_t loads = rig.loads.size();
        rig.cubit->retry();
        pass(400ms);
        ASSERT_TRUE(test::waitUntil([&] { return rig.loads.size() > loads; }, 2s)) << c.name;
        pass(400ms);
        test::drainLoop();
        if (c.failure) {
            EXPECT_GT(rig.cubit->state().messageSerial, serial) << c.name;
            EXPECT_EQ(rig.cubit->state().message, LoginCubit::kLoadFailed) << c.name;
            EXPECT_GE(rig.loads.size(), loads + 2) << c.name << ": the sign-in starts over";
        } else {
            EXPECT_EQ(rig.cubit->state().messageSerial, serial) << c.name;
            EXPECT_EQ(rig.loads.size(), loads + 1) << c.name;
        }
        EXPECT_FALSE(rig.cubit->state().loading) << c.name;
        pass(5000ms);  // the message goes
    }
    // The code redirect that ends the authorize load is exchanged, not started over.
    rig.onLoad = [&](FakeWebView& view, const std::string&) {
        view.navigate(redirect("code=c&state=" + rig.cubit->requestState()));
        return false;
    };
    const int serial = rig.cubit->state().messageSerial;
    rig.cubit->retry();
    pass(400ms);
    ASSERT_TRUE(test::waitUntil([&] { return rig.signIns == 1; }, 2s));
    EXPECT_EQ(rig.cubit->state().messageSerial, serial);
}

TEST_F(LoginHolder, CookieClearingThatFailsIsReportedAndRetried) {
    rig.cookies.failuresLeft = 2;
    const int calls = rig.cookies.calls;
    rig.cubit->retry();
    pass(1000ms);
    ASSERT_TRUE(test::waitUntil([&] { return rig.cookies.calls >= calls + 3; }, 2s));
    EXPECT_EQ(rig.cookies.cookies, 0);
    EXPECT_TRUE(logged("WebviewUtils: cookie clear failed (attempt 1 of 3): 2 cookies remain"));
    EXPECT_TRUE(logged("WebviewUtils: cookie clear failed (attempt 2 of 3)"));
}

// ---- the sign-out holder -------------------------------------------------------------------

struct LogoutRig {
    std::vector<std::string> loads;
    FakeWebView* view = nullptr;
    int completions = 0;
    int clears = 0;
    // The token clears seen when the offline presence was reported (-1: not reported).
    int clearsAtPresence = -1;
    bool clearThrows = false;
    bool presenceHangs = false;  // the service never answers the offline presence
    Pending<bool> presence;
    std::string idToken = "the-id-token";
    FakeCookies cookies;
    std::unique_ptr<LogoutCubit> cubit;

    void make(Clock& clock) {
        SignInPorts ports;
        ports.identityBaseUrl = "https://id.example";
        ports.listenerPort = 0;
        ports.cookies = &cookies;
        ports.idToken = [this] { return idToken; };
        ports.clearToken = [this]() -> QCoro::Task<> {
            ++clears;
            if (clearThrows)
                throw std::runtime_error("the keyring refused");
            co_return;
        };
        ports.presenceSignedOut = [this]() -> QCoro::Task<bool> {
            clearsAtPresence = clears;
            if (presenceHangs) {
                auto waiting = presence.wait();
                co_return co_await std::move(waiting);
            }
            co_return true;
        };
        cubit = std::make_unique<LogoutCubit>(
            clock, ports,
            [this] {
                auto v = std::make_unique<FakeWebView>(&loads);
                view = v.get();
                return v;
            },
            [this] { ++completions; });
    }
};

class LogoutHolder : public SignInHolders {};

TEST_F(LogoutHolder, EndsTheSessionWithTheIdTokenAndCompletesOnceAfterTheConfirmation) {
    LogoutRig rig;
    rig.make(clock);
    rig.cubit->start();
    ASSERT_EQ(rig.loads, std::vector<std::string>{
                             "https://id.example/connect/endsession?id_token_hint=the-id-token"});
    // The end-session request itself is not the end of the session.
    rig.view->navigate(rig.loads.back());
    test::drainLoop();
    EXPECT_EQ(rig.completions, 0);
    // The identity server's signed-out page, then its redirect back: one completion.
    rig.view->navigate("https://id.example/connect/endsession/success?client_id=x");
    rig.view->navigate("http://localhost:4000/?state=x");
    ASSERT_TRUE(test::waitUntil([&] { return rig.completions == 1; }, 2s));
    EXPECT_EQ(rig.clears, 1);
    EXPECT_EQ(rig.cookies.cookies, 0);
    test::drainLoop();
    EXPECT_EQ(rig.completions, 1);
    EXPECT_FALSE(logged("the-id-token")) << "the id token is never logged";
    EXPECT_TRUE(logged("Logout URL: https://id.example/connect/endsession"));
}

TEST_F(LogoutHolder, WithoutIdTokenOrWithAFailedClearItStillCompletes) {
    for (bool noToken : {true, false}) {
        LogoutRig rig;
        rig.idToken = noToken ? "" : "t";
        rig.clearThrows = !noToken;
        rig.make(clock);
        rig.cubit->start();
        if (!noToken)
            rig.view->navigate("https://id.example/Account/Logout?logoutId=1");
        ASSERT_TRUE(test::waitUntil([&] { return rig.completions == 1; }, 2s)) << noToken;
        EXPECT_EQ(rig.loads.empty(), noToken);
        // The offline presence is sent while the token can still sign it.
        EXPECT_EQ(rig.clearsAtPresence, 0) << noToken;
    }
    EXPECT_TRUE(logged("Logout cleanup error: the keyring refused"));
}

// Cookies that stay after every attempt, and an offline presence the service never answers:
// the failure is reported and the cookies are not counted as cleared, and the token is cleared
// and the sign-out completes all the same (the presence after its time limit).
TEST_F(LogoutHolder, CookiesThatStayAndAnUnansweredPresenceStillClearTheToken) {
    LogoutRig rig;
    rig.idToken = "";
    rig.presenceHangs = true;
    rig.cookies.failuresLeft = WebviewUtils::kAttempts;
    rig.make(clock);
    rig.cubit->start();
    ASSERT_TRUE(test::waitUntil([&] { return rig.presence.started; }, 2s));
    pass(std::chrono::duration_cast<std::chrono::milliseconds>(LogoutCubit::kPresenceLimit) -
         100ms);
    EXPECT_EQ(rig.clears, 0) << "the presence request still has the token";
    pass(1000ms);
    ASSERT_TRUE(test::waitUntil([&] { return rig.completions == 1; }, 2s));
    EXPECT_EQ(rig.clears, 1);
    EXPECT_EQ(rig.cookies.calls, WebviewUtils::kAttempts);
    EXPECT_FALSE(rig.cubit->state().cookiesCleared);
    EXPECT_TRUE(rig.cubit->state().done);
    EXPECT_TRUE(logged("LogoutScreen: the service did not take the offline presence"));
    EXPECT_TRUE(logged("WebviewUtils: cookie clear failed (attempt 3 of 3)"));
    EXPECT_TRUE(logged("Logout cleanup error: the web views' cookies could not be cleared"));
}

TEST_F(LogoutHolder, AnIdentityServerThatNeverConfirmsEndsAfterTheTimeLimit) {
    LogoutRig rig;
    rig.make(clock);
    rig.cubit->start();
    pass(std::chrono::duration_cast<std::chrono::milliseconds>(LogoutCubit::kConfirmLimit) - 100ms);
    EXPECT_EQ(rig.completions, 0);
    pass(200ms);
    ASSERT_TRUE(test::waitUntil([&] { return rig.completions == 1; }, 2s));
    EXPECT_TRUE(logged("did not confirm the end of the session in time"));
}

}  // namespace
}  // namespace vennari::auth
