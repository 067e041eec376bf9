// The application's entry point, called by the runner with its engine's messenger and the main
// window. It cleans up leftovers, installs the signal handlers and starts the start-up
// sequence, then returns; the runner runs the event loop, on which the sequence goes on: the
// backup SIP credentials' store, the local databases, the signed-in application's holders, the
// window, the root view, the log upload and the memory monitor.
#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/object_db/storage_error.h"
#include "app/bloc/app_bloc.h"
#include "app/bloc/browser_extension_bloc/browser_extension_bloc.h"
#include "app/components/app_toast_controller.h"
#include "app/components/audio_source_fetch.h"
#include "app/components/kit_typeface.h"
#include "app/components/view_network_guard.h"
#include "app/core/state/run_detached.h"
#include "app/core/state/state_observer.h"
#include "app/features/auth/bloc/login_cubit.h"
#include "app/features/auth/bloc/sign_in_ports.h"
#include "app/features/logging/presentation/log_viewer_face.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_printer.h"
#include "app/main/app_scope.h"
#include "app/main/app_session.h"
#include "app/main/log_upload_backend.h"
#include "app/main/message_sync_binding.h"
#include "app/main/secondary_window.h"
#include "app/main/sign_out_after_calls.h"
#include "app/main/signal_shutdown.h"
#include "app/main/startup_cleanup.h"
#include "app/main/startup_screen.h"
#include "app/main/startup_steps.h"
#include "app/main/ui_test_driver.h"
#include "app/managers/browser_extension_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/managers/deeplink_manager.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/network_util.h"
#include "app/managers/subscription_manager.h"
#include "app/managers/token_manager.h"
#include "app/services/analytics_services.h"
#include "app/services/auth_service.h"
#include "app/services/client.h"
#include "app/services/memory_monitor_service.h"
#include "app/services/qt_app_lifecycle.h"
#include "app/services/upload_logs_service.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/utils/date_time_text.h"
#include "app/utils/window_manager_helper/foreground_restore.h"
#include "app/utils/window_manager_helper/qt_window_control.h"
#include "app/utils/window_manager_helper/window_manager_helper.h"
#include "platform/channels/binary_messenger.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/deep_links/deep_links.h"
#include "platform/embedder/app_host.h"
#include "platform/media_player_qt/process_media_engine.h"
#include "platform/preferences/preference_store.h"
#include "platform/process_control/process_table.h"
#include "platform/secondary_windows/secondary_windows.h"
#include "platform/url_scheme/url_scheme.h"
#include "platform/web_view/web_view_library.h"
#include "platform/webrtc/webrtc_platform.h"

#if defined(_WIN32)
#define VENNARI_APP_EXPORT __declspec(dllexport)
#else
#define VENNARI_APP_EXPORT __attribute__((visibility("default")))
#endif

void qml_register_types_Vennari_Main();
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Dial();
void qml_register_types_Vennari_Home();
void qml_register_types_Vennari_Auth();
void qml_register_types_Vennari_History();
void qml_register_types_Vennari_Contacts();
void qml_register_types_Vennari_CallDetails();
void qml_register_types_Vennari_Messages();
void qml_register_types_Vennari_Presence();
void qml_register_types_Vennari_Settings();
void qml_register_types_Vennari_AccountSettings();
void qml_register_types_Vennari_AudioSettings();
void qml_register_types_Vennari_Logging();
void qml_register_types_Vennari_Assistant();
void qml_register_types_Vennari_Notes();
void qml_register_types_Vennari_Voicemail();

#ifndef VENNARI_SIP_WSS_URL
#define VENNARI_SIP_WSS_URL ""
#endif
#ifndef VENNARI_SIP_CA_FILE
#define VENNARI_SIP_CA_FILE ""
#endif
#ifndef VENNARI_SIP_STUN_HOSTS
#define VENNARI_SIP_STUN_HOSTS ""
#endif
#ifndef VENNARI_BROWSER_EXTENSION_ORIGINS
#define VENNARI_BROWSER_EXTENSION_ORIGINS ""
#endif

namespace vennari {
namespace {

const QUrl kRootView(QStringLiteral("qrc:/qt/qml/Vennari/Main/Main.qml"));

// Runs the next frame's callbacks after the window has drawn it.
class FrameQueue : public QObject {
public:
    explicit FrameQueue(QQuickWindow& window) : QObject(&window), _window(&window) {
        connect(&window, &QQuickWindow::frameSwapped, this, &FrameQueue::run);
    }
    void add(std::function<void()> callback) {
        _pending.push_back(std::move(callback));
        if (_window)
            _window->update();
    }

private:
    void run() {
        auto due = std::move(_pending);
        _pending.clear();
        for (auto& callback : due)
            callback();
    }
    QPointer<QQuickWindow> _window;
    std::vector<std::function<void()>> _pending;
};

// A setting of the build, unless the environment names another (a test world on loopback, or
// scripts/run with what the sandbox wrote).
std::string setting(const char* name, const char* built) {
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name).toStdString()
                                           : std::string(built);
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    for (const auto& part : QString::fromStdString(text).split(';', Qt::SkipEmptyParts))
        items.push_back(part.trimmed().toStdString());
    return items;
}

AppSession::CallSettings callSettings() {
    AppSession::CallSettings settings;
    settings.endpoint = setting("VENNARI_SIP_WSS_URL", VENNARI_SIP_WSS_URL);
    settings.caFiles = splitList(setting("VENNARI_SIP_CA_FILE", VENNARI_SIP_CA_FILE));
    settings.stunHosts = splitList(setting("VENNARI_SIP_STUN_HOSTS", VENNARI_SIP_STUN_HOSTS));
    settings.iceAddresses = splitList(setting("VENNARI_ICE_LOCAL_ADDRESSES", ""));
    return settings;
}

// Process-wide settings before the local databases: the ICE-restart preference, the media
// engine (loaded at the first sound), the local time zone's rules and the state-holder observer.
// None of them stops the start-up: an unreadable preference file reads as the defaults (and is left
// as it is), and without the media engine the application runs without sounds.
void runSettingsSteps() {
    Log::d("Main: applying the ICE-restart preference");
    std::unique_ptr<platform::PreferenceStore> preferences;
    try {
        preferences = platform::openAppPreferences();
    } catch (const std::exception& e) {
        Log::e(std::string("Main: the preferences could not be read: ") + e.what());
    }
    IceRestartPrefs::loadAndApplySettings(preferences.get());
    // The engine is loaded on a thread of its own when a sound first needs it: its libraries
    // hold 28 MB that an idle application does not use, and mapping them took about 150 ms of
    // the way to the first screen (on a thread during the start-up it held the dynamic loader's
    // lock that the screens' own loading waits for). A sound asked for meanwhile waits for it.
    Log::d("Main: initialising the media engine");
    platform::processMediaEngine().onFailure([](const std::string& error) {
        Log::e("Main: the media engine is not available, sounds stay silent: " + error);
    });
    // Recordings, voicemails and greetings come from the media service, which a test world
    // serves under a certificate of its own.
    setAudioTrustAnchors(
        qEnvironmentVariable("VENNARI_MEDIA_CA_FILE").split(';', Qt::SkipEmptyParts));
    Log::d("Main: loading the date-formatting data (local zone " + loadDateFormattingData() + ")");
    Log::d("Main: installing the state-holder observer");
    // Never destroyed: process-wide holders may still close during the static destructors.
    static auto* const observer = new AppBlocObserver;
    setStateHolderObserver(observer);
}

// The awaited steps one after the other; a failure stops the sequence there, and the window
// says what failed. The start-up page shows from the first frame until the root view does.
// One awaited step of the start-up, told in the log and the app events; a failure is kept in
// `failure`.
template <class Start>
QCoro::Task<> startupStep(std::exception_ptr& failure, const char* doing, const char* step,
                          Start start) {
    try {
        Log::d(std::string("Main: ") + doing);
        reportAppEvent(std::string("start-up step ") + step);
        co_await start();
    } catch (...) {
        failure = std::current_exception();
    }
}

QCoro::Task<> runStartup(QPointer<QQuickView> view, QPointer<AppScope> scope,
                         BrowserExtensionBloc* bridge) {
    auto screen = std::make_unique<StartupScreen>(view.data());
    screen->show();
    const auto stop = [&](const std::string& step, const QString& what,
                          const std::exception_ptr& failure) {
        const std::string reason = describeException(failure);
        Log::e("Main: start-up stopped: " + step + ": " + reason);
        reportAppEvent("start-up stopped");
        screen->failed(what, QString::fromStdString(reason));
    };
    std::exception_ptr failure;
    // The keyring may wait on a dialog of its own (a locked or new keyring): the splash says
    // what the application waits for once the wait is noticeable.
    QTimer keyringWait;
    keyringWait.setSingleShot(true);
    QObject::connect(&keyringWait, &QTimer::timeout,
                     [&screen] { screen->waitingFor(StartupScreen::keyringWait()); });
    keyringWait.start(1500);
    auto credentials =
        startupStep(failure, "opening the backup SIP credentials", "backup credentials",
                    [] { return CredentialsManager::instance().initialize(); });
    co_await std::move(credentials);
    keyringWait.stop();
    if (!view || !scope)
        co_return;
    screen->waitingFor({});
    if (failure) {
        stop("the backup SIP credentials did not open",
             QStringLiteral("The application's saved credentials could not be opened."), failure);
        co_return;
    }
    runSettingsSteps();
    auto databases = startupStep(failure, "opening the local databases", "databases",
                                 [] { return AppStorage::instance().createDatabases(); });
    co_await std::move(databases);
    if (!view || !scope)
        co_return;
    if (failure) {
        stop("the local databases did not open",
             QStringLiteral("The application's local data could not be opened."), failure);
        co_return;
    }
    // The holders of the signed-in user read the local databases: they start once those are
    // open, before the root view that shows them.
    if (auto* session = scope->session())
        session->start(scope->appBloc(), *view->engine());
    auto window = startupStep(failure, "setting up the main window", "main window",
                              [] { return WindowManagerHelper::initialize(); });
    co_await std::move(window);
    if (!view)
        co_return;
    if (failure) {
        stop("the window could not be set up",
             QStringLiteral("The main window could not be set up."), failure);
        co_return;
    }
    // Not awaited: links that do not open the program are all a failure costs.
    Log::d("Main: registering the URL scheme for the current user");
    QTimer::singleShot(0, [] {
        if (!platform::registerUrlSchemeForUser())
            Log::d("Main: the URL scheme could not be registered for the current user");
    });

    Log::d("Main: showing the root view");
    reportAppEvent("start-up step root view");
    view->setSource(kRootView);
    if (view->status() != QQuickView::Ready) {
        QString reason;
        for (const auto& error : view->errors()) {
            Log::e("Main: QML: " + error.toString());
            if (reason.isEmpty())
                reason = error.toString();
        }
        Log::e("Main: start-up stopped: the root view did not load");
        reportAppEvent("start-up stopped");
        screen->failed(QStringLiteral("The application's screens could not be loaded."), reason);
        co_return;
    }
    // For the rest of the process, the window comes to the front whenever the application comes
    // back to the foreground.
    static ForegroundRestore foreground(QtAppLifecycle::instance());
    Log::d("Startup: Initializing BrowserExtensionBloc");
    bridge->add(BrowserExtensionInitEvent{});
    Log::d("Main: starting the log upload scheduler");
    wireLogUpload();
    UploadLogsService::instance().startLogUploadScheduler();
    Log::d("Main: starting the memory monitor");
    // Its inventory reads the players and the call layer; the WebRTC layer offers no count of
    // its native objects, so that part is left out rather than shown as zeros.
    MemoryMonitorService::instance().setInventorySources(
        {[] {
             const auto counts = platform::audioPlayerCounts();
             return std::pair<int64_t, int64_t>{counts.alive, counts.created};
         },
         nullptr,
         [] {
             auto& calls = sip::CallManager::instance();
             return CallCounts{int64_t(calls.callStack().size()), int64_t(calls.liveCallCount()),
                               int64_t(calls.liveSessionCount())};
         }});
    // A sample when the machine goes to sleep and one when it wakes, from the runner's power
    // events.
    MemoryMonitorService::instance().setLifecycleTracker(&DesktopAppLifecycleTracker::instance());
    MemoryMonitorService::instance().start();
    // Analytics exists from here on; it identifies the user once one signs in.
    Log::d("Main: starting analytics");
    AnalyticsService::getInstance();
    Log::d("Main: start-up complete");
    reportAppEvent("start-up complete");
}

}  // namespace
}  // namespace vennari

extern "C" VENNARI_APP_EXPORT int VennariAppMain(const VennariAppHost* host) {
    using namespace vennari;
    if (!host || host->struct_size < sizeof(VennariAppHost) ||
        host->version != VENNARI_APP_HOST_VERSION || !host->messenger || !host->main_view) {
        std::fprintf(stderr, "VennariAppMain: incompatible runner\n");
        return 1;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < host->argc && host->argv; ++i)
        arguments.emplace_back(host->argv[i] ? host->argv[i] : "");
    // A viewer window writes no log file: it would add a second session to the main window's.
    if (isSecondaryWindowStart(arguments))
        MyLogPrinter::setFilesEnabled(false);
    if (platform::allowWebEngineAsRoot())
        Log::w(
            "Main: running as root: the web engine's sandbox is switched off, since the engine "
            "does not run as root with it");
    platform::startWebEngineHelpersPerPage();
    // A viewer window ends nothing: the helpers running now are the main window's.
    if (!isSecondaryWindowStart(arguments)) {
        auto processes = platform::makeProcessTable();
        ensureCleanStartup(*processes);
    }
    installSignalShutdown();
    useKitTypeface();
    // A full disk fails every save: the user hears it once, in words, and the application goes
    // on with what it has in memory.
    static bool diskFull = false;
    storage::setDiskFullHandler([] {
        diskFull = true;
        Log::e("Main: the disk is full: saves fail until space is freed");
        AppToastController::instance().show(
            "The disk is full: new calls, messages, contacts and settings are not being saved. "
            "Free some disk space to keep them.",
            "OK", [] {});
    });
    // A file opened in memory at start-up loses everything at exit, whatever kept it off the
    // disk. Its notice takes the disk-full one's place, so it says both when both hold.
    AppStorage::setMemoryFallbackHandler([](const std::string& unsaved, bool noRoom) {
        Log::e("Main: " + unsaved +
               " cannot be saved: kept in memory until the application closes");
        std::string text = unsaved;
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        AppToastController::instance().show(
            diskFull || noRoom
                ? "The disk is full: " + unsaved +
                      " cannot be saved and will be lost when the application closes. "
                      "Free some disk space and restart the application."
                : text +
                      " cannot be saved on this computer and will be lost when the "
                      "application closes.",
            "OK", [] {});
    });
    // Registered first, so it runs last: whatever the other hooks log still reaches the file.
    onShutdown([] { flushLogsAtExit(); });
    // Then, after every other hook: the real-time feeds and their sockets go while the event
    // loop and the loggers still exist (their process-wide owners outlive the application
    // object, and a socket torn down among the static destructors corrupted the heap).
    onShutdown([] {
        SubscriptionManager::closeInstanceForExit();
        ServiceClient::setSubscriptionLink(nullptr);
    });

    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_Dial();
    qml_register_types_Vennari_Home();
    qml_register_types_Vennari_Auth();
    qml_register_types_Vennari_History();
    qml_register_types_Vennari_Contacts();
    qml_register_types_Vennari_CallDetails();
    qml_register_types_Vennari_Messages();
    qml_register_types_Vennari_Presence();
    qml_register_types_Vennari_Settings();
    qml_register_types_Vennari_AccountSettings();
    qml_register_types_Vennari_AudioSettings();
    qml_register_types_Vennari_Logging();
    qml_register_types_Vennari_Assistant();
    qml_register_types_Vennari_Notes();
    qml_register_types_Vennari_Voicemail();
    qml_register_types_Vennari_Main();
    auto* view = static_cast<QQuickView*>(host->main_view);
    auto* frames = new FrameQueue(*view);  // owned by the window
    auto* control = new QtWindowControl(*view);
    control->setParent(view);
    WindowManagerHelper::install(control, &QtClock::instance());
    onShutdown([] { WindowManagerHelper::install(nullptr, nullptr); });

    ShellNavigation::Hooks hooks;
    hooks.afterFrame = [frames = QPointer<FrameQueue>(frames)](std::function<void()> f) {
        if (frames)
            frames->add(std::move(f));
    };
    hooks.toast = [](const std::string& text, const std::string& icon) {
        AppToastController::instance().show(text, "", {}, icon);
    };
    hooks.restoreWindow = [] { return WindowManagerHelper::restoreWindow(); };
    hooks.resetToDefaultSize = [] { return WindowManagerHelper::resetToDefaultSize(); };
    // The service addresses of the build, or those a test world or the sandbox names. The
    // reachability probe's host (and the name server it asks, "address:port"; none: the
    // system's resolver) is read before the call layer's connectivity watcher exists.
    if (qEnvironmentVariableIsSet("VENNARI_NETWORK_PROBE_HOST"))
        NetworkUtil::setProbeSettings(
            {qEnvironmentVariable("VENNARI_NETWORK_PROBE_HOST").toStdString(),
             qEnvironmentVariable("VENNARI_NETWORK_PROBE_DNS").toStdString()});
    {
        auto& service = ServiceClient::settings();
        service.httpEndpoint =
            setting("VENNARI_GRAPHQL_HTTP_ENDPOINT", service.httpEndpoint.c_str());
        service.realtimeEndpoint =
            setting("VENNARI_GRAPHQL_REALTIME_ENDPOINT", service.realtimeEndpoint.c_str());
        service.apiKey = setting("VENNARI_GRAPHQL_API_KEY", service.apiKey.c_str());
        ServiceClient::installAsOperationClient();
    }
    // The call layer's media: one platform for the process, never destroyed, as the process-wide
    // call manager that uses it is not either.
    // A secondary window signs nobody in: it has no session.
    const bool secondary = isSecondaryWindowStart(arguments);
    std::unique_ptr<AppSession> session;
    if (!secondary) {
        static webrtc::WebRtcPlatform* const media = webrtc::createGstWebRtcPlatform().release();
        auto& calls = sip::CallManager::instance();
        calls.setWebRtcPlatform(media);
        session = std::make_unique<AppSession>(calls, callSettings());
        // The session lives as long as the scope that holds the navigation with these hooks.
        hooks.hasSmsPermission = [s = session.get()] { return s->hasSmsPermission(); };
        hooks.findThreadByNumber = [s = session.get()](std::string number) {
            return s->findThreadByNumber(std::move(number));
        };
        hooks.saveThread = [s = session.get()](const Thread& thread) { s->saveThread(thread); };
        bindMessageSync();
    }
    // Lives as long as the view's engine, which the runner destroys before its own engine and
    // messenger handle.
    auto& scope = AppScope::attach(
        *view->engine(),
        std::make_unique<AppScope>(
            std::make_unique<channels::EmbedderMessenger>(host->messenger), QtClock::instance(),
            session ? session->ports() : appbloc::Ports{}, std::move(hooks)));
    auto* appSession = session.get();
    scope.adoptSession(std::move(session));
    if (appSession)
        onShutdown([scope = QPointer<AppScope>(&scope)] {
            if (scope && scope->session())
                scope->session()->endCallLayer();
        });
    // Links of the URL scheme reach the application state holder through the deep-link manager;
    // the start-up probe names each one's scheme, host and path (never its query) for the
    // runner's tests.
    scope.appBloc().listenToDeepLinks(DeeplinkManager::instance().deepLinkStream());
    DeeplinkManager::instance().initDeepLinks(
        scope.deepLinks(),
        [probe = qEnvironmentVariableIsSet("VENNARI_STARTUP_PROBE")](const std::string& link) {
            if (!probe)
                return;
            const QUrl url(QString::fromStdString(link));
            std::printf(
                "vennari: link %s\n",
                qPrintable(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString()));
            std::fflush(stdout);
        });
    // The browser extension's bridge lives as long as the process; a test world names its port
    // and the extensions it lets in.
    if (qEnvironmentVariableIsSet("VENNARI_BROWSER_EXTENSION_PORT"))
        BrowserExtensionServerSettings::current().port =
            uint16_t(qEnvironmentVariableIntValue("VENNARI_BROWSER_EXTENSION_PORT"));
    for (const auto& origin : QString::fromStdString(setting("VENNARI_BROWSER_EXTENSION_ORIGINS",
                                                             VENNARI_BROWSER_EXTENSION_ORIGINS))
                                  .split(',', Qt::SkipEmptyParts))
        if (!origin.trimmed().isEmpty())
            BrowserExtensionServerSettings::current().allowedOrigins.push_back(
                origin.trimmed().toStdString());
    auto* bridge =
        new BrowserExtensionBloc(BrowserExtensionManager::instance(), QtClock::instance());
    scope.appBloc().setBrowserExtensionBloc(bridge);
    // At exit the bridge stops its server thread and lets its subscription go.
    onShutdown([bridge] { bridge->close(); });
    // The identity server is a setting of the build; a test world on loopback names its own.
    if (qEnvironmentVariableIsSet("VENNARI_IDENTITY_BASE_URL"))
        AuthServiceSettings::current().baseUrl =
            qEnvironmentVariable("VENNARI_IDENTITY_BASE_URL").toStdString();
    // The sign-in's redirect (and so its listener) is on the port the identity server
    // registered (4000); a test world names its own, so that worlds side by side can each sign in.
    if (qEnvironmentVariableIsSet("VENNARI_SIGN_IN_REDIRECT_PORT")) {
        const QString text = qEnvironmentVariable("VENNARI_SIGN_IN_REDIRECT_PORT");
        bool number = false;
        const int port = text.toInt(&number);
        if (number && port > 0 && port <= 65535) {
            AuthServiceSettings::current().redirectUri =
                "http://localhost:" + std::to_string(port) + "/";
        } else {
            Log::e("Main: VENNARI_SIGN_IN_REDIRECT_PORT \"" + text.toStdString() +
                   "\" is not a port; the sign-in listens on its own port");
        }
    }
    {
        // Why the user was signed out, for the sign-in page to say, once.
        auto notice = std::make_shared<std::string>();
        auth::SignInPorts signIn = auth::SignInPorts::real();
        signIn.cookies = &platform::quickCookieStore();
        signIn.signOutNotice = [notice] { return *notice; };
        static std::unique_ptr<SignOutAfterCalls> sessionEnd;
        signIn.signedInAgain = [notice] {
            notice->clear();
            if (sessionEnd)
                sessionEnd->rearm();
        };
        if (appSession)
            appSession->bindPresence(signIn);
        scope.setSignIn(std::move(signIn));
        // When the token holder gives up on the user (refresh token refused, expired too long),
        // the sign-in page opens, saying why, and the sign-out handling runs behind it; never
        // during a call, which the user ends: the sign-out follows the call's end.
        auto scopeGuard = QPointer<AppScope>(&scope);
        sessionEnd = std::make_unique<SignOutAfterCalls>(
            QtClock::instance(),
            [scopeGuard] {
                auto* session = scopeGuard ? scopeGuard->session() : nullptr;
                return session && session->hasActiveCalls();
            },
            [scopeGuard, notice] {
                if (!scopeGuard)
                    return;
                *notice = auth::LoginCubit::kSessionEnded;
                scopeGuard->navigation().go("/login");
                scopeGuard->appBloc().add(AppLogoutEvent{});
            });
        onShutdown([] { sessionEnd.reset(); });
        TokenManager::configure(productTokenEnvironment([] {
            if (sessionEnd)
                sessionEnd->request();
        }));
    }
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // What the views load over the network comes from the service's own addresses only.
    ViewNetworkGuard::install(*view->engine(),
                              {QString::fromStdString(ServiceClient::settings().httpEndpoint),
                               QString::fromStdString(ServiceClient::settings().realtimeEndpoint),
                               QString::fromStdString(AuthServiceSettings::current().baseUrl),
                               qEnvironmentVariable("VENNARI_MEDIA_BASE_URL")});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    if (secondary) {
        // A window of its own for a log viewer: none of the main window's start-up runs. Its
        // start data comes through the file its arguments name, never on the command line.
        static std::unique_ptr<platform::SecondaryWindowHost> windowHost;
        auto windowArguments = arguments;
        try {
            windowHost = platform::openSecondaryWindowHost(arguments);
        } catch (const std::exception& e) {
            Log::e(std::string("Main: the window's start data could not be read: ") + e.what());
        }
        if (windowHost) {
            const auto& start = windowHost->start();
            windowArguments[2] = start.argument;
            view->setTitle(QString::fromStdString(start.title));
            view->setGeometry(100, 100, start.width, start.height);
            if (auto* screen = view->screen())
                view->setPosition(screen->availableGeometry().center() -
                                  QPoint(start.width / 2, start.height / 2));
            LogViewerFace::setWindowHost(windowHost.get());
            // Its socket goes with the window, while the loop is still there.
            onShutdown([] {
                LogViewerFace::setWindowHost(nullptr);
                windowHost.reset();
            });
        }
        const SecondaryWindow window = parseSecondaryWindow(windowArguments);
        AppScope::of(view->engine())->setSecondaryWindow(window);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vennari/Main/SecondaryWindow.qml")));
        UiTestDriver::startForWindowIfAsked(*view, window.windowId);
        return view->status() == QQuickView::Ready ? 0 : 1;
    }
    UiTestDriver::startIfAsked(*view);
    runDetached(runStartup(QPointer<QQuickView>(view), QPointer<AppScope>(&scope), bridge));
    return 0;
}
