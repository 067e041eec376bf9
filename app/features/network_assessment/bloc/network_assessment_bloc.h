// NetworkAssessmentBloc: one run of the network assessment after a poor rating. It fills the
// assessment page, has the hidden web view load it, polls the page's progress, captures its
// results and reports the outcome as one analytics event; when the page cannot reach its test
// server it falls back to the outside network-test program, which this holder starts only in
// its pinned, checked form (NativeProgram). Its state is what the overlay shows.
//
// UI thread. Made by the overlay's face when the overlay opens and destroyed when it closes;
// its timers and waits die with it (a started download or program is not stopped).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/core/state/bloc.h"
#include "app/features/network_assessment/domain/assessment_page.h"
#include "platform/clock/clock.h"

namespace vennari::notes {

enum class NativeAppState {
    notStarted,
    checking,
    downloading,
    downloadComplete,
    extracting,
    launching,
    ready,
    error
};

enum class AssessmentView { progress, results, nativeApp, error, failure };

struct NetworkAssessmentState {
    AssessmentView view = AssessmentView::progress;
    std::string statusText = "Initializing network assessment...";
    int displayedProgress = 0;
    bool progressStarted = false;
    bool webViewShown = false;
    int webViewGeneration = 0;  // a new number asks for a new web view
    std::optional<std::string> errorText;
    NativeAppState nativeAppState = NativeAppState::notStarted;
    double downloadProgress = 0;
    std::string nativeAppMessage;
    // The program is available here: false on a system without it (no action is offered).
    bool nativeAppAvailable = false;
    nlohmann::ordered_json results;  // null until the page reports them
    bool operator==(const NetworkAssessmentState&) const = default;
};

// The outside network-test program, behind the pinned-program layer: found, run and checked
// only as the copy whose content matches the build's pinned hash.
class NativeProgram {
public:
    virtual ~NativeProgram() = default;
    struct Started {
        bool ok = false;
        long long pid = 0;
        std::string error;
    };
    struct Download {
        std::optional<std::string> path;
        std::string error;
    };
    // False where the program cannot run (this build on Linux, or no pinned hash).
    virtual bool available() const = 0;
    virtual QCoro::Task<bool> isRunning() = 0;
    // The first fixed place holding the pinned program; none when no copy matches.
    virtual std::optional<std::string> find() = 0;
    virtual bool exists(const std::string& path) = 0;
    // Starts the program at `path` detached, without arguments, after checking its content.
    virtual Started start(const std::string& path) = 0;
    // Downloads the program into the user's Downloads folder; `progress` gets 0..1.
    virtual QCoro::Task<Download> download(std::function<void(double)> progress) = 0;
};

class NetworkAssessmentBloc : public Cubit<NetworkAssessmentState> {
public:
    struct Ports {
        AssessmentServers servers;
        std::function<std::string()> pageTemplate;
        std::function<std::string()> userLocale;  // run once at start
        std::function<int(int)> draw;             // the session id's letters and digits
        // Asks for a fresh hidden web view; answers an error text when none could be made.
        std::function<QCoro::Task<std::optional<std::string>>()> openView;
        std::function<void()> disposeView;
        std::function<void(std::string html)> loadHtml;
        std::function<void(std::string script)> runScript;
        std::function<void(const std::string& event, const nlohmann::ordered_json&)> track;
        std::function<void(const std::string& text)> toast;
        std::function<void()> closed;  // removes the overlay and tells the shell
        NativeProgram* native = nullptr;
    };

    static constexpr const char* kPollScript =
        "(function(){if(window.__vennState&&typeof sendToApp==='function'){var s="
        "window.__vennState;sendToApp({type:'progress_update',progress:s.text||'Checking...',"
        "percent:s.percent||0,completed:!!s.finished});}})();";
    static constexpr const char* kCaptureScript =
        "(function(){if(window.__vennResults&&typeof window.vennariCaptureAndSend==='function')"
        "{window.vennariCaptureAndSend();}})();";

    // `rating` is the submitted rating's analytics properties (null without a record).
    NetworkAssessmentBloc(Clock& clock, Ports ports, nlohmann::ordered_json rating);
    ~NetworkAssessmentBloc() override;

    QCoro::Task<> start();
    void pageLoaded();
    void pageMessage(const std::string& text, bool isText);
    void callConnected();
    // The header's (x) and the native view's Cancel: true when the overlay may close at once,
    // false when the user is to confirm first (then `confirmClose`).
    bool closeNeedsConfirmation() const;
    void close();
    QCoro::Task<> retry();
    QCoro::Task<> checkAndLaunch();
    QCoro::Task<> install();
    QCoro::Task<> launchApp();

    // For tests and logs.
    int maxProgress() const { return _maxProgress; }
    int restartAttempts() const { return _restartAttempts; }
    bool resultsSent() const { return _resultsSent; }

private:
    void resetRun();
    void buildAndLoad();
    void startProgressTimer();
    void cancelTimers(bool poll, bool timeout, bool capture);
    void pollTick();
    void timeoutFired();
    void onProgress(const ProgressMessage& message);
    void onCompleted(const CompletedMessage& message);
    void onPageError(const AssessmentErrorMessage& message);
    void triggerCapture();
    void captureAttempt();
    void sendResults();
    void sendError(const std::string& reason);
    // The one completion event, results or error, with the rating added; `tag` follows the
    // event's name in the log lines.
    void sendCompleted(nlohmann::ordered_json properties, const std::string& tag,
                       const char* failureLine);
    void bailOut(const std::string& reason);
    void networkLost();
    QCoro::Task<> handleNativeRequired();
    // The web test gave way to the native app: the overlay shows the native app's panel with
    // this status line and message.
    void fallBackToNativeApp(std::string status, std::string message);
    QCoro::Task<> launch(std::optional<std::string> path);
    bool launchSilently(const std::string& path);
    QCoro::Task<> download();
    void afterLaunch();
    void restartTest();
    void refreshView(NetworkAssessmentState& next) const;
    void update(const std::function<void(NetworkAssessmentState&)>& change);
    nlohmann::ordered_json withRating(nlohmann::ordered_json properties) const;

    Clock& _clock;
    Ports _ports;
    nlohmann::ordered_json _rating;
    std::string _userLocale = "en_US";
    bool _closed = false;
    bool _navigationCompleted = false;
    bool _testCompleted = false;
    bool _testTimedOut = false;
    bool _nativeAppUiShown = false;
    bool _nativeAppJustLaunched = false;
    bool _captureFailed = false;
    bool _captureStarted = false;
    bool _resultsSent = false;
    int _maxProgress = 0;
    int _initTimeoutErrorCount = 0;
    int _stuckCount = 0;
    int _lastPercent = -1;
    int _restartAttempts = 0;
    int _captureAttempts = 0;
    std::optional<std::string> _downloadedAppPath;
    nlohmann::ordered_json _results;
    Clock::TimerId _pollTimer = 0, _timeoutTimer = 0, _captureTimer = 0;
};

const char* nativeAppStateName(NativeAppState state);

}  // namespace vennari::notes
