// The sign-in family end to end in the root view against real peers on loopback: the OpenID
// provider (scripts/world/oidc) and a private unlocked keyring (scripts/world/keyring), each
// started by its script and stopped by its PID, with the identity server's pages in a real
// embedded web view that the test fills in. A start without a token passes through the
// sign-out to the sign-in page; the sign-in form is filled and submitted in the web view; the
// token lands in the keyring under "token" and the home screen shows; sign-out ends the
// identity server's session with the id token, clears the token and the cookies, and the next
// sign-in must log in again. The log files are then searched for every secret handled.
// Screenshots: tests/screenshots/signin_*.png.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <QUrlQuery>
#include <set>

#include "app/bloc/app_bloc.h"
#include "app/features/auth/bloc/login_cubit.h"
#include "app/features/auth/presentation/auth_faces.h"
#include "app/main/app_scope.h"
#include "app/managers/token_manager.h"
#include "app/services/auth_service.h"
#include "platform/channels/binary_messenger.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/loopback_http/loopback_http_server.h"
#include "platform/web_view/web_view.h"
#include "platform/web_view/web_view_library.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"
#include "tests/support/web_engine_ready.h"
#include "tests/support/world_scripts.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Dial();
void qml_register_types_Vennari_Voicemail();
void qml_register_types_Vennari_AudioSettings();
void qml_register_types_Vennari_Home();
void qml_register_types_Vennari_Auth();
void qml_register_types_Vennari_Main();

namespace vennari {
namespace {

using namespace std::chrono_literals;

// The provider's port is this test process's own (tests/support/e2e_world.h).
std::string oidcPort() {
    return std::to_string(test::e2ePort(test::e2e_port::kOidc));
}
const std::string& issuer() {
    static const std::string url = "http://127.0.0.1:" + oidcPort();
    return url;
}
// The redirect's listener takes this process's port, not the product's 4000, which another test
// process (of this clone or another) may hold; the provider is told to send the code there.
uint16_t redirectPort() {
    return uint16_t(test::e2ePort(test::e2e_port::kSignInRedirect));
}
const std::string& redirectUri() {
    static const std::string url = "http://localhost:" + std::to_string(redirectPort()) + "/";
    return url;
}
constexpr const char* kPassword = "Pw+e2e&sign%in";
const QUrl kMainView("qrc:/qt/qml/Vennari/Main/Main.qml");

QByteArray runScript(const QString& script, const QStringList& arguments) {
    QProcess process;
    process.start(test::worldScript(script), arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << script.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

class SilentMessenger final : public channels::BinaryMessenger {
public:
    void send(const std::string&, channels::ByteView, channels::BinaryReply reply) const override {
        if (reply)
            reply({});
    }
    void setMessageHandler(const std::string&, channels::BinaryMessageHandler) override {}
};

class SignInWorld : public test::LogFixture {
protected:
    static inline QTemporaryDir* world = nullptr;

    static void SetUpTestSuite() {
        ASSERT_TRUE(test::kWebEngineReady);
        world = new QTemporaryDir();
        const QString dir = world->path();
        for (const QByteArray& line : runScript("keyring", {"start", dir + "/keyring"}).split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                qputenv("DBUS_SESSION_BUS_ADDRESS",
                        line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS"))));
        runScript("oidc/oidc", {"start", dir + "/oidc", QString::fromStdString(oidcPort()), "3600",
                                QString::number(redirectPort())});
    }
    static void TearDownTestSuite() {
        const QString dir = world->path();
        QProcess::execute(test::worldScript("oidc/oidc"), {"stop", dir + "/oidc"});
        QProcess::execute(test::worldScript("keyring"), {"stop", dir + "/keyring"});
        delete world;
        world = nullptr;
    }

    void SetUp() override {
        LogFixture::SetUp();
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Dial();
        qml_register_types_Vennari_Voicemail();
        qml_register_types_Vennari_AudioSettings();
        qml_register_types_Vennari_Home();
        qml_register_types_Vennari_Auth();
        qml_register_types_Vennari_Main();
        AppBloc::resetProcessStateForTesting();
        AuthServiceSettings::current().baseUrl = issuer();
        AuthServiceSettings::current().redirectUri = redirectUri();
        secrets.insert(kPassword);
    }

    void TearDown() override {
        _harness.reset();
        try {
            test::runTask(TokenManager::instance().clearToken(), 15s);
        } catch (const std::exception&) {
        }
        TokenManager::setInstanceForTesting(nullptr);
        drain();
        expectNoSecretInLogs();
        AppBloc::resetProcessStateForTesting();
        LogFixture::TearDown();
    }

    void makeTokenHolder() {
        TokenManager::Environment environment;
        environment.signOut = [this] {
            if (!_scope)
                return;
            _scope->navigation().go("/login");
            _scope->appBloc().add(AppLogoutEvent{});
        };
        TokenManager::setInstanceForTesting(TokenManager::create(std::move(environment)));
    }

    bool loadRootView(bool network = true) {
        _harness = std::make_unique<test::QuickHarness>();
        auto scope = std::make_unique<AppScope>(std::make_unique<SilentMessenger>(),
                                                QtClock::instance(), appbloc::Ports{});
        auto ports = auth::SignInPorts::real();
        ports.hasNetwork = nullptr;  // loopback only: no DNS probe
        if (!network)
            ports.hasNetwork = []() -> QCoro::Task<bool> { co_return false; };
        ports.cookies = &platform::quickCookieStore();
        scope->setSignIn(ports);
        _scope = &AppScope::attach(_harness->engine(), std::move(scope));
        return _harness->load(kMainView, {390, 780});
    }

    std::string path() const { return _scope->router().currentPath(); }
    bool logged(const std::string& text) {
        for (const auto& line : consoleLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    QQuickItem* item(const char* name) { return _harness->find(QString::fromLatin1(name)); }
    // A page of the identity server whose address holds `part` is up in the sign-in screen:
    // its request's state is set and the cover is gone. `cubit` becomes the screen's holder.
    bool identityPageShown(auth::LoginCubit*& cubit, const char* part) {
        auto* face = _harness->root()->findChild<LoginFace*>();
        cubit = face ? face->cubit() : nullptr;
        QQuickItem* web = item("loginWebView");
        return path() == "/login" && cubit && !cubit->requestState().empty() &&
               !cubit->state().loading && web && !web->property("loading").toBool() &&
               web->property("url").toString().contains(QString::fromLatin1(part));
    }

    // The web view's page has drawn since it was called (the page marks its title two animation
    // frames on) and the window has drawn that: what a screenshot of a page just loaded needs.
    bool pagePainted() {
        QQuickItem* web = item("loginWebView");
        if (!web)
            return false;
        const QString mark = QStringLiteral("painted-%1").arg(++_paints);
        QMetaObject::invokeMethod(
            web, "runJavaScript",
            Q_ARG(QString, QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(() => "
                                          "{ document.title = '%1'; }));")
                               .arg(mark)));
        return test::waitUntil([&] { return web->property("title").toString() == mark; }, 10s) &&
               _harness->framesDrawn(2);
    }

    // Keeps what the sign-in screen holds of the current request, for the log search.
    void noteSecrets() {
        if (auto* face = _harness->root()->findChild<LoginFace*>()) {
            if (face->cubit() && !face->cubit()->codeVerifier().empty())
                secrets.insert(face->cubit()->codeVerifier());
        }
        if (auto& token = TokenManager::instance().token())
            for (const std::string* text :
                 {&token->accessToken, &token->refreshToken, &token->idToken})
                if (text->size() > 8)
                    secrets.insert(*text);
    }

    // Answers the identity server's redirect in the sign-in screen's place, seeing its code.
    void listenForTheCode() {
        std::string error;
        _codeListener = platform::LoopbackHttpServer::claim(
            redirectPort(),
            [this](const platform::LoopbackRequest& request) {
                const QUrlQuery query(QString::fromStdString(request.query));
                const std::string code = query.queryItemValue("code").toStdString();
                if (!code.empty())
                    secrets.insert(code);
                return platform::LoopbackResponse{200, "text/html", "<html><body></body></html>"};
            },
            error);
        ASSERT_TRUE(_codeListener) << error;
    }

    // Drives the identity server's pages in the web view: fills and submits the sign-in form,
    // then the consent form, once per page. True once the application left the sign-in page.
    bool signInThroughTheWebView(const char* shot) {
        bool shotTaken = false;
        const QString script = QStringLiteral(
                                   "(function(){if(window.__vennariTest)return;var "
                                   "f=document.forms[0];if(!f)return;window.__vennariTest=1;var "
                                   "l=f.querySelector('[name=login]');if(l){l.value='agent@"
                                   "example.test';var p=f.querySelector('[name=password]');if(p)p."
                                   "value='%1';}f.submit();})();")
                                   .arg(QString::fromLatin1(kPassword));
        return test::waitUntil(
            [&] {
                noteSecrets();
                if (path() != "/login")
                    return path() == "/vuruzev";
                QQuickItem* web = item("loginWebView");
                if (!web || web->property("loading").toBool())
                    return false;
                const QString url = web->property("url").toString();
                if (!url.contains("/interaction/"))
                    return false;
                if (!shotTaken && !item("loginCover")->property("active").toBool()) {
                    EXPECT_TRUE(pagePainted());
                    _harness->screenshot(QString::fromLatin1(shot));
                    shotTaken = true;
                }
                QMetaObject::invokeMethod(web, "runJavaScript", Q_ARG(QString, script));
                // The submit starts the next page's load; a page whose form was not there yet
                // is asked again once this gives up.
                test::waitUntil(
                    [&] {
                        return path() != "/login" || web->property("loading").toBool() ||
                               web->property("url").toString() != url;
                    },
                    2s);
                return false;
            },
            60s);
    }

    QByteArray oidcLog() {
        QFile log(world->path() + "/oidc/oidc.log");
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    int oidcLogCount(const QByteArray& line) { return int(oidcLog().count(line)); }

    void expectNoSecretInLogs() {
        int files = 0;
        for (const QString& root : {QString::fromStdString(folder()), world->path()}) {
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                if (!file.endsWith(".log") && !QFileInfo(file).fileName().startsWith("APP_") &&
                    !QFileInfo(file).fileName().startsWith("SIP_"))
                    continue;
                const std::string text = readFile(file.toStdString());
                ++files;
                for (const std::string& secret : secrets)
                    EXPECT_EQ(text.find(secret), std::string::npos)
                        << file.toStdString() << " holds a secret of " << secret.size()
                        << " characters";
            }
        }
        EXPECT_GT(files, 1) << "no log file was written";
    }

    std::set<std::string> secrets;
    std::unique_ptr<test::QuickHarness> _harness;
    int _paints = 0;
    AppScope* _scope = nullptr;
    std::unique_ptr<platform::LoopbackHttpServer::Claim> _codeListener;
};

TEST_F(SignInWorld, SignInInTheWebViewThenSignOutEndsTheSessionAndTheNextSignInAsksAgain) {
    makeTokenHolder();
    test::runTask(TokenManager::instance().clearToken(), 15s);
    ASSERT_TRUE(loadRootView());
    // No stored token: the sign-in page, through the sign-out, and back.
    ASSERT_TRUE(test::waitUntil([&] { return path() == "/login" && item("loginWebView"); }, 20s))
        << path();
    // The title bar's drawn icons paint a frame after the page is created.
    EXPECT_TRUE(_harness->framesDrawn(2));
    _harness->screenshot("signin_cover");
    listenForTheCode();

    ASSERT_TRUE(signInThroughTheWebView("signin_form")) << path();
    EXPECT_TRUE(AppBloc::isLoggedIn());
    ASSERT_TRUE(test::waitUntil([&] { return item("homeScreen") != nullptr; }, 10s));
    EXPECT_TRUE(_harness->framesDrawn(2));
    _harness->screenshot("signin_home");
    noteSecrets();

    // The token is in the keyring under "token": a new holder reads it back.
    {
        auto reader = TokenManager::create({});
        auto stored = test::runTask(reader->loadToken(), 15s);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->accessToken, TokenManager::instance().accessToken());
        EXPECT_FALSE(stored->idToken.empty());
    }
    EXPECT_GT(platform::quickCookieStore().count(), 0) << "the identity server's session cookies";
    EXPECT_EQ(oidcLogCount("LOGIN_FORM_SHOWN"), 1);

    // Sign-out: the end-session address with the id token, its confirmation, then "/login".
    _codeListener.reset();
    _scope->appBloc().add(AppLogoutEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return path() == "/logout"; }, 5s)) << path();
    // The picture once the cover has slid in (it is under way for 300 ms).
    test::waitUntil(
        [&] {
            const QQuickItem* cover = item("logoutCover");
            return path() != "/logout" || (cover && cover->x() == 0);
        },
        2s);
    _harness->screenshot("signout_cover");
    ASSERT_TRUE(test::waitUntil([&] { return path() == "/login"; }, 30s)) << path();
    EXPECT_EQ(oidcLogCount("END_SESSION GET /connect/endsession hint=present status=200"), 1);
    EXPECT_EQ(oidcLogCount("END_SESSION POST /connect/endsession/confirm hint=absent status=303"),
              1)
        << "the confirmation ended the session\n"
        << oidcLog().constData();
    // (The signed-out page that follows may still be loading when the screen goes.)
    EXPECT_FALSE(TokenManager::instance().token());
    {
        auto reader = TokenManager::create({});
        EXPECT_FALSE(test::runTask(reader->loadToken(), 15s)) << "the stored token is gone";
    }
    EXPECT_FALSE(AppBloc::isLoggedIn());
    // The sign-out's clearing waited until the store reported every cookie gone. The store is
    // not counted here: by now the sign-in screen may have loaded the authorize page, whose
    // answer sets the next sign-in's own cookies (four, seen on a busy machine).
    drain();
    EXPECT_FALSE(logged("Logout cleanup error")) << "the web views' cookies were not all cleared";

    // The next sign-in shows the identity server's sign-in form again.
    ASSERT_TRUE(test::waitUntil([&] { return item("loginWebView") != nullptr; }, 10s));
    listenForTheCode();
    ASSERT_TRUE(signInThroughTheWebView("signin_form_again")) << path();
    EXPECT_EQ(oidcLogCount("LOGIN_FORM_SHOWN"), 2) << "the password was asked for again";
    noteSecrets();
    // Password, both codes and verifiers, and the tokens of both sign-ins are searched for.
    EXPECT_GE(secrets.size(), 9u);
}

TEST_F(SignInWorld, WithoutNetworkTheSignInPageShowsTheFailureViewAndItsMessage) {
    makeTokenHolder();
    test::runTask(TokenManager::instance().clearToken(), 15s);
    ASSERT_TRUE(loadRootView(false));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* failure = item("loginFailure");
            return path() == "/login" && failure && failure->isVisible();
        },
        20s))
        << path();
    auto* snack = item("loginSnackText");
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->property("text").toString(),
              "No internet connection. Please check your network.");
    EXPECT_TRUE(_harness->framesDrawn(2));
    _harness->screenshot("signin_failure");
    EXPECT_TRUE(item("loginRetry")->isVisible());
}

// Redirects that must not sign anyone in, sent to the real web view while the identity server's
// sign-in form shows: a foreign state, an error answer, no code, and a code the identity server
// never issued (with the right state), which it refuses at the token endpoint. Each shows its
// message on the screen, signs nobody in, and starts a new authorization request.
TEST_F(SignInWorld, RefusedRedirectsShowTheirMessageAndSignNobodyIn) {
    makeTokenHolder();
    test::runTask(TokenManager::instance().clearToken(), 15s);
    ASSERT_TRUE(loadRootView());
    auth::LoginCubit* cubit = nullptr;
    // The identity server's form is up: the request's state is set and the cover is gone.
    auto formShown = [&] { return identityPageShown(cubit, "/interaction/"); };
    ASSERT_TRUE(test::waitUntil(formShown, 30s)) << path();

    struct Case {
        const char* query;  // "STATE" stands for the state sent
        const char* message;
        const char* shot;
    };
    const Case cases[] = {
        {"code=forged-code-e2e-1&state=not-the-one-sent", auth::LoginCubit::kRefused,
         "signin_refused_state"},
        {"error=access_denied&state=STATE", auth::LoginCubit::kRefused, "signin_refused_error"},
        {"state=STATE", auth::LoginCubit::kRefused, "signin_refused_no_code"},
        {"code=forged-code-e2e-2&state=STATE", auth::LoginCubit::kNoToken, "signin_no_token"},
    };
    secrets.insert("forged-code-e2e-1");
    secrets.insert("forged-code-e2e-2");
    for (const Case& c : cases) {
        QString query = QString::fromLatin1(c.query);
        const std::string sent = cubit->requestState();
        query.replace("STATE", QString::fromStdString(sent));
        noteSecrets();
        const int serial = cubit->state().messageSerial;
        item("loginWebView")
            ->setProperty("url", QUrl(QString::fromStdString(redirectUri()) + "?" + query));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto* snack = item("loginSnackText");
                return cubit->state().messageSerial > serial && snack && snack->isVisible() &&
                       snack->property("text").toString() == QString::fromLatin1(c.message);
            },
            20s))
            << c.query;
        _harness->screenshot(QString::fromLatin1(c.shot));
        EXPECT_FALSE(AppBloc::isLoggedIn()) << c.query;
        EXPECT_FALSE(TokenManager::instance().token()) << c.query;
        // A new request replaces the refused one and its form shows again.
        ASSERT_TRUE(
            test::waitUntil([&] { return formShown() && cubit->requestState() != sent; }, 30s))
            << c.query;
        EXPECT_EQ(path(), "/login");
    }
}

// A sign-in page that can no longer go on (used or expired) shows the back button and "Start
// again", which opens a new sign-in; there a wrong login says so on the same form, and the
// retry with the right one signs in, without a consent page.
TEST_F(SignInWorld, StartAgainFromADeadPageThenAWrongLoginThenTheRetrySignsIn) {
    makeTokenHolder();
    test::runTask(TokenManager::instance().clearToken(), 15s);
    ASSERT_TRUE(loadRootView());
    auth::LoginCubit* cubit = nullptr;
    auto formShown = [&] { return identityPageShown(cubit, "/Login?"); };
    ASSERT_TRUE(test::waitUntil(formShown, 30s)) << path();
    EXPECT_FALSE(item("loginStartAgain")->isVisible()) << "the sign-in form needs no way out";

    // A page of an interaction the identity server no longer holds.
    item("loginWebView")
        ->setProperty("url", QUrl(QString::fromStdString(issuer()) + "/interaction/gone/Login"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QQuickItem* web = item("loginWebView");
            return !web->property("loading").toBool() &&
                   web->property("url").toString().endsWith("/interaction/gone/Login") &&
                   item("loginStartAgain")->isVisible();
        },
        20s));
    // The server's answer for it is no page of its own, where no script runs: the window's
    // frames are all there is to wait for.
    EXPECT_TRUE(_harness->framesDrawn(2));
    _harness->screenshot("signin_expired_start_again");
    const std::string before = cubit->requestState();
    ASSERT_TRUE(_harness->click("loginStartAgain"));
    ASSERT_TRUE(
        test::waitUntil([&] { return formShown() && cubit->requestState() != before; }, 30s));

    // A wrong login: the same form again, saying what was wrong.
    listenForTheCode();
    const int refusedBefore = oidcLogCount("LOGIN_REFUSED");
    const QString wrong = QStringLiteral(
        "(function(){var f=document.forms[0];f.querySelector('[name=login]').value='nobody@"
        "example.test';f.querySelector('[name=password]').value='x';f.submit();})();");
    QMetaObject::invokeMethod(item("loginWebView"), "runJavaScript", Q_ARG(QString, wrong));
    ASSERT_TRUE(test::waitUntil(
        [&] { return oidcLogCount("LOGIN_REFUSED") > refusedBefore && formShown(); }, 20s));
    EXPECT_FALSE(item("loginBackButton")->isVisible());
    EXPECT_TRUE(pagePainted());
    _harness->screenshot("signin_wrong_login");

    ASSERT_TRUE(signInThroughTheWebView("signin_retry")) << path();
    EXPECT_TRUE(AppBloc::isLoggedIn());
    EXPECT_EQ(oidcLogCount("consent"), 0);
}

TEST_F(SignInWorld, AStartWithAnExpiredRefreshTokenEndsOnTheSignInPage) {
    makeTokenHolder();
    // An expired access token whose refresh token the identity server does not know.
    const Token stale{"expired-access-token-e2e",
                      "unknown-refresh-token-e2e",
                      "",
                      3600,
                      QtClock::instance().now() - std::chrono::hours(2),
                      "prod"};
    secrets.insert(stale.refreshToken);
    test::runTask(TokenManager::instance().setToken(stale), 15s);
    TokenManager::setInstanceForTesting(nullptr);
    makeTokenHolder();  // a new start: the holder loads what is stored

    ASSERT_TRUE(loadRootView());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            drain();
            return logged("Startup: Refresh FAILED → LOGIN") && path() == "/login" &&
                   item("loginWebView") != nullptr;
        },
        30s))
        << path();
    // The sign-in form loaded from the identity server: whatever the failed start had still
    // to do has been done by then.
    auth::LoginCubit* cubit = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return identityPageShown(cubit, "/interaction/"); }, 30s))
        << path();
    EXPECT_EQ(path(), "/login") << "the sign-in page stays";
    EXPECT_FALSE(AppBloc::isLoggedIn());
    EXPECT_FALSE(TokenManager::instance().token()) << "the refused token is gone";
}

}  // namespace
}  // namespace vennari
