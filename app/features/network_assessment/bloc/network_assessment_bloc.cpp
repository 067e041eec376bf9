/*
 * Runs a network test inside a web page and follows it to a result, an error or a fallback to a
 * native app. start() opens the view and loads the page; pageLoaded() starts a poll timer and a
 * start timeout; the page answers through pageMessage(), which feeds progress, errors and results.
 * Full progress starts a second poll that asks for the results until they come or the attempts run
 * out. Private flags hold the run's facts, and update() derives the visible view from them, so
 * flags must be set before update() is called.
 */
#include "app/features/network_assessment/bloc/network_assessment_bloc.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <qcoro/qcorotimer.h>

#include "app/core/state/run_detached.h"
#include "app/features/network_assessment/bloc/network_assessment_bloc_support.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"

namespace vennari::notes {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

using namespace network_assessment_detail;

const char* nativeAppStateName(NativeAppState state) {
    switch (state) {
        case NativeAppState::notStarted:
            return "notStarted";
        case NativeAppState::checking:
            return "checking";
        case NativeAppState::downloading:
            return "downloading";
        case NativeAppState::downloadComplete:
            return "downloadComplete";
        case NativeAppState::extracting:
            return "extracting";
        case NativeAppState::launching:
            return "launching";
        case NativeAppState::ready:
            return "ready";
        case NativeAppState::error:
            return "error";
    }
    // Reached only by a value outside the listed enumerators.
    return "notStarted";
}

NetworkAssessmentBloc::NetworkAssessmentBloc(Clock& clock, Ports ports, Json rating)
    : Cubit("NetworkAssessment", NetworkAssessmentState{}),
      _clock(clock),
      _ports(std::move(ports)),
      _rating(std::move(rating)) {}

NetworkAssessmentBloc::~NetworkAssessmentBloc() {
    // The timer callbacks hold `this`, so none may stay scheduled past the holder's life.
    cancelTimers(true, true, true);
}

// The way state changes are published here: copy, change, derive the view, emit. After close() it
// does nothing, so late callers need no check of their own for this.
void NetworkAssessmentBloc::update(const std::function<void(NetworkAssessmentState&)>& change) {
    if (_closed)
        return;
    auto next = state();
    change(next);
    refreshView(next);
    emit(std::move(next));
}

void NetworkAssessmentBloc::refreshView(NetworkAssessmentState& next) const {
    // The order is the priority. bailOut() sets both the capture flag and an error text, and the
    // capture flag wins, giving the failure view. An error text in turn hides completed results,
    // and the native app view needs both the timeout and its own flag.
    if (_captureFailed)
        next.view = AssessmentView::failure;
    else if (next.errorText)
        next.view = AssessmentView::error;
    else if (_testCompleted)
        next.view = AssessmentView::results;
    else if (_testTimedOut && _nativeAppUiShown)
        next.view = AssessmentView::nativeApp;
    else
        next.view = AssessmentView::progress;
}

// Rating values replace properties of the same name, then nulls are dropped. Properties {a: 1, b:
// null} with rating {b: 2} give {a: 1, b: 2}; a null in the rating removes the property it
// replaces.
Json NetworkAssessmentBloc::withRating(Json properties) const {
    if (_rating.is_object())
        for (const auto& [key, value] : _rating.items())
            properties[key] = value;
    Json out = Json::object();
    for (const auto& [key, value] : properties.items())
        if (!value.is_null())
            out[key] = value;
    return out;
}

QCoro::Task<> NetworkAssessmentBloc::start() {
    if (_ports.userLocale) {
        const std::string locale = _ports.userLocale();
        if (!locale.empty())
            _userLocale = locale;
    }
    Log::d("NetworkAssessmentOverlay: User locale detected: " + _userLocale);
    const bool available = _ports.native && _ports.native->available();
    update([available](auto& s) { s.nativeAppAvailable = available; });
    if (state().webViewShown) {
        Log::d("NetworkAssessmentOverlay: WebView already initialized, skipping...");
        co_return;
    }
    // Taken before the wait, because the holder may be destroyed while the view opens.
    auto token = lifeToken();
    // Starts as a failure, so a missing openView port takes the same error path as a view that
    // fails to open. An empty optional from the port means success.
    std::optional<std::string> failed = std::string("no web view");
    if (_ports.openView) {
        // Counted before the view opens, and kept by retry(), so each opening gets a new number.
        update([](auto& s) { ++s.webViewGeneration; });
        failed = co_await _ports.openView();
    }
    // The token is tested first: if the holder is gone, reading `_closed` would touch freed
    // memory.
    if (!token.alive() || _closed)
        co_return;
    if (failed) {
        Log::d("NetworkAssessmentOverlay: Error initializing Windows WebView: " + *failed);
        update([&](auto& s) {
            s.webViewShown = false;
            s.errorText = "Failed to initialize WebView: " + *failed;
        });
        co_return;
    }
    // Must come before the page is loaded, since pageLoaded() ignores a load while the view is not
    // marked as shown.
    update([](auto& s) { s.webViewShown = true; });
    buildAndLoad();
}

// Fills the template with a server chosen by locale, a new session id and the rating, then hands
// it to the view. Used for the first run and for each restart, so every run has its own id drawn.
// Without a draw port each draw is 0.
void NetworkAssessmentBloc::buildAndLoad() {
    const std::string templateText = _ports.pageTemplate ? _ports.pageTemplate() : std::string();
    AssessmentPageValues values;
    values.target = selectAssessmentServer(_userLocale, _ports.servers);
    values.sessionId = makeAssessmentSessionId(
        _ports.draw ? _ports.draw : std::function<int(int)>([](int) { return 0; }));
    values.ratingParams = _rating.is_object() ? _rating : Json::object();
    Log::d("NetworkAssessmentOverlay: Embedded page config - sid=" + values.sessionId +
           " codebase=" + values.target.codebase + " location=" + values.target.location);
    if (_ports.loadHtml)
        _ports.loadHtml(fillAssessmentPage(templateText, values));
}

void NetworkAssessmentBloc::pageLoaded() {
    // Only the first load of a run counts; a second one would restart the timers and clear the
    // counters in the middle of a test. resetRun() opens the way for the next run.
    if (_navigationCompleted || _closed || !state().webViewShown)
        return;
    _navigationCompleted = true;
    startProgressTimer();
    update([](auto& s) {
        s.progressStarted = true;
        s.statusText = "Running network assessment...";
    });
}

void NetworkAssessmentBloc::cancelTimers(bool poll, bool timeout, bool capture) {
    // An id of 0 means no timer. Setting it back to 0 makes repeated cancelling harmless.
    auto stop = [this](Clock::TimerId& id) {
        if (id)
            _clock.cancelTimer(id);
        id = 0;
    };
    if (poll)
        stop(_pollTimer);
    if (timeout)
        stop(_timeoutTimer);
    if (capture)
        stop(_captureTimer);
}

// Replaces both the poll and the start timeout, so calling it again does not leave two of either
// running. The capture timer is left alone.
void NetworkAssessmentBloc::startProgressTimer() {
    cancelTimers(true, false, false);
    auto token = lifeToken();
    _pollTimer = _clock.startTimer(kPollEvery, [this, token] {
        if (token.alive())
            pollTick();
    });
    _stuckCount = 0;
    // -1 means no percent seen yet, so a first update of 0 is not taken for a repeat.
    _lastPercent = -1;
    _initTimeoutErrorCount = 0;
    update([](auto& s) { s.errorText.reset(); });
    Log::d("NetworkAssessmentOverlay: Progress timer started");
    cancelTimers(false, true, false);
    Log::d("NetworkAssessmentOverlay: Starting timeout timer (20s)");
    _timeoutTimer = _clock.startTimer(kStartTimeout, [this, token] {
        if (!token.alive())
            return;
        // The timer has fired, so its id is cleared before anything can try to cancel it.
        _timeoutTimer = 0;
        timeoutFired();
    });
}

void NetworkAssessmentBloc::pollTick() {
    auto token = lifeToken();
    // Each timer runs one tick and the tick sets the next. It is set before the script runs, so a
    // cancel caused by the script's answer also stops the coming tick.
    _pollTimer = _clock.startTimer(kPollEvery, [this, token] {
        if (token.alive())
            pollTick();
    });
    // With the view not shown the ticks go on but ask nothing, and asking resumes once it is
    // shown.
    if (!_testCompleted && state().webViewShown && _ports.runScript)
        _ports.runScript(kPollScript);
}

void NetworkAssessmentBloc::timeoutFired() {
    Log::d("NetworkAssessmentOverlay: *** TIMEOUT TIMER FIRED ***");
    Log::d("NetworkAssessmentOverlay: Timeout conditions - maxProgress=" +
           std::to_string(_maxProgress) + ", testCompleted=" + flag(_testCompleted) +
           ", testTimedOut=" + flag(_testTimedOut) + ", nativeAppJustLaunched=" +
           flag(_nativeAppJustLaunched) + ", mounted=" + flag(!_closed));
    // Only a run with no progress at all falls back. One percent is enough to show that the test
    // began, and later stalls are then judged by the counters in onProgress().
    if (_maxProgress == 0 && !_testCompleted && !_testTimedOut && !_nativeAppJustLaunched &&
        !_closed) {
        Log::d(
            "NetworkAssessmentOverlay: WebSocket connection timed out after 20s - triggering "
            "native app fallback");
        fallBackToNativeApp("WebSocket connection failed", "Checking for MyConnection Server...");
        runDetached(checkAndLaunch());  // frees itself when done
        return;
    }
    Log::d("NetworkAssessmentOverlay: Timeout check skipped - conditions not met");
}

void NetworkAssessmentBloc::pageMessage(const std::string& text, bool isText) {
    if (_closed)
        return;
    // At most 200 bytes of the message are logged; decoding below uses the whole text.
    Log::d("NetworkAssessmentOverlay: Raw message received: " + text.substr(0, 200));
    const auto decoded = decodeAssessmentMessage(text, isText);
    if (!decoded.message) {
        Log::d("NetworkAssessmentOverlay: Error handling web message: " + decoded.error);
        return;
    }
    Log::d("NetworkAssessmentOverlay: Message type: " + decoded.type);
    if (const auto* debug = std::get_if<DebugLogMessage>(&*decoded.message)) {
        if (debug->message)
            Log::d("NetworkAssessmentOverlay [JS]: " + *debug->message);
    } else if (const auto* error = std::get_if<AssessmentErrorMessage>(&*decoded.message)) {
        onPageError(*error);
    } else if (const auto* progress = std::get_if<ProgressMessage>(&*decoded.message)) {
        onProgress(*progress);
    } else if (const auto* completed = std::get_if<CompletedMessage>(&*decoded.message)) {
        onCompleted(*completed);
    }
}

void NetworkAssessmentBloc::onPageError(const AssessmentErrorMessage& message) {
    std::string line = "Assessment error from page: " + message.message.value_or("unknown");
    if (message.url)
        line += " (" + *message.url + ")";
    Log::d("NetworkAssessmentOverlay: " + line);
    reportAppEvent("assessment page error " + message.message.value_or("unknown"));
    // Up to 5 percent the test is treated as not really started, so an error moves on to the
    // native app. Above that the error is logged and reported, and the run goes on.
    if (_maxProgress <= 5 && !_testCompleted && !_captureFailed) {
        runDetached(handleNativeRequired());
    }
}

// Raises the run's maximum, then sorts the message: auto-start and "taking too long" texts only
// feed the counters or are passed over, while ordinary updates are checked for a standstill and
// shown. Whatever the kind, a maximum of 100 leads to the capture.
void NetworkAssessmentBloc::onProgress(const ProgressMessage& message) {
    const std::string& text = message.progress;
    const int percent = progressPercent(message);
    Log::d("NetworkAssessmentOverlay: Progress update: " + text + " (" + std::to_string(percent) +
           "%) completed=" + (message.completed ? flag(*message.completed) : std::string("null")));
    // The maximum never falls within a run and is held to 100: 40 followed by 30 stays 40, and 130
    // counts as 100.
    if (percent > _maxProgress)
        _maxProgress = std::min(percent, 100);
    const bool autoStart = text.rfind("[AUTO-START]", 0) == 0;
    const bool tooLong = text.find("taking too long") != std::string::npos;
    if (_closed || autoStart || tooLong) {
        if (!_closed && tooLong && _maxProgress > 5 && _maxProgress < 100) {
            // The same counter as for repeated percents below, so complaints and repeats add up to
            // one limit until an ordinary update rises.
            ++_stuckCount;
            Log::d("NetworkAssessmentOverlay: Spurious error at " + std::to_string(_maxProgress) +
                   "% - stuck count: " + std::to_string(_stuckCount) + "/" +
                   std::to_string(kStuckLimit));
            if (_stuckCount >= kStuckLimit && !_nativeAppUiShown && !_captureFailed) {
                Log::d("NetworkAssessmentOverlay: Network likely disconnected at " +
                       std::to_string(_maxProgress) + "% after " + std::to_string(_stuckCount) +
                       " seconds of errors");
                networkLost();
            }
        } else if (!_closed && tooLong && _maxProgress <= 5 && !_nativeAppUiShown &&
                   !_nativeAppJustLaunched) {
            // Counted apart from the stuck counter, since before real progress the remedy is the
            // native app and not a lost connection message.
            ++_initTimeoutErrorCount;
            Log::d("NetworkAssessmentOverlay: Init timeout error count: " +
                   std::to_string(_initTimeoutErrorCount) + "/" + std::to_string(kInitErrorLimit) +
                   " (max progress: " + std::to_string(_maxProgress) + "%)");
            if (_initTimeoutErrorCount >= kInitErrorLimit) {
                Log::d(
                    "NetworkAssessmentOverlay: Too many init timeout errors - triggering native "
                    "app fallback");
                runDetached(handleNativeRequired());
            }
        }
    } else {
        // An ordinary update clears the count, so the complaints must come without one in between;
        // auto-start texts do not clear it.
        _initTimeoutErrorCount = 0;
        // Percents 40, 40, 40 bring the count from 0 to 2. A following 41 sets it back to 0 below,
        // after the limit check; a fall to 39 neither adds nor clears.
        if (percent == _lastPercent && _lastPercent >= 0)
            ++_stuckCount;
        if (_maxProgress > 5) {
            if (_maxProgress < 100 && _stuckCount >= kStuckLimit && !_nativeAppUiShown &&
                !_captureFailed) {
                Log::d("NetworkAssessmentOverlay: Progress stuck at " +
                       std::to_string(_maxProgress) + "% for " + std::to_string(_stuckCount) +
                       " seconds - network may have disconnected");
                networkLost();
            }
        } else if (_stuckCount >= kEarlyStuckLimit && !_nativeAppUiShown &&
                   !_nativeAppJustLaunched) {
            Log::d("NetworkAssessmentOverlay: Progress stuck at " + std::to_string(_maxProgress) +
                   "% for " + std::to_string(_stuckCount) +
                   " seconds - triggering native app fallback");
            runDetached(handleNativeRequired());
        }
        if (percent > _lastPercent)
            _stuckCount = 0;
        _lastPercent = percent;
        // The maximum is shown, not the latest percent, so the display does not run backwards
        // within a run.
        const int shown = _maxProgress;
        update([shown](auto& s) {
            s.displayedProgress = shown;
            s.progressStarted = true;
            s.statusText = shown > 5 ? "Assessing..." : "Starting assessment...";
        });
    }
    // Stands outside the branches because an ignored text can also have raised the maximum.
    // Repeated messages at 100 are stopped by triggerCapture().
    if (!_testCompleted && _maxProgress == 100) {
        Log::d("NetworkAssessmentOverlay: Test reached " + std::to_string(_maxProgress) +
               "% - triggering result capture");
        triggerCapture();
    }
}

void NetworkAssessmentBloc::triggerCapture() {
    if (_captureStarted || _testCompleted || !state().webViewShown)
        return;
    // Set before the first attempt, so the capture begins once per run; resetRun() clears it.
    _captureStarted = true;
    Log::d(
        "NetworkAssessmentOverlay: Starting result finalization polling (every 2s, at most 90 "
        "attempts)");
    update([](auto& s) { s.statusText = "Finalizing results..."; });
    _captureAttempts = 0;
    cancelTimers(false, false, true);
    captureAttempt();
}

// One attempt: sets the next timer, then asks the page for results. The answer comes back through
// pageMessage(), and onCompleted() ends the chain by cancelling the timer.
void NetworkAssessmentBloc::captureAttempt() {
    _captureTimer = 0;
    if (_testCompleted || _closed)
        return;
    ++_captureAttempts;
    // With the 90 attempts and 2 seconds named in the log text, calls 1 to 90 run the script and
    // call 91 gives up, 180 seconds after the first.
    if (_captureAttempts > kCaptureLimit) {
        Log::d("NetworkAssessmentOverlay: No results after " + std::to_string(_captureAttempts) +
               " capture attempts - giving up");
        bailOut("Test reached 100% but results were not reported within 180 seconds");
        return;
    }
    // Logs attempts 1, 15, 30 and so on, to keep the log short.
    if (_captureAttempts == 1 || _captureAttempts % 15 == 0)
        Log::d("NetworkAssessmentOverlay: Capture attempt " + std::to_string(_captureAttempts) +
               "/" + std::to_string(kCaptureLimit));
    auto token = lifeToken();
    _captureTimer = _clock.startTimer(kCaptureEvery, [this, token] {
        if (token.alive())
            captureAttempt();
    });
    if (_ports.runScript)
        _ports.runScript(kCaptureScript);
}

void NetworkAssessmentBloc::onCompleted(const CompletedMessage& message) {
    Log::d(
        "NetworkAssessmentOverlay: *** RECEIVED network_assessment_completed FROM JAVASCRIPT! ***");
    // The page is done but gave no results: progress polling and the start timeout end, while the
    // capture timer keeps asking.
    if (!message.results) {
        cancelTimers(true, true, false);
        return;
    }
    const Json& results = *message.results;
    Log::d("NetworkAssessmentOverlay: ============ CAPTURED RESULTS ============");
    for (const char* key :
         {"network_assessment_result", "overall_score", "outbound_jitter_ms", "inbound_jitter_ms",
          "outbound_packet_loss_pct", "inbound_packet_loss_pct", "outbound_measurement_score",
          "inbound_measurement_score", "round_trip_ms", "downstream_capacity_mbps",
          "upstream_capacity_mbps", "network_assessment_session_id",
          "network_assessment_test_location", "sip_alg_detected"}) {
        std::string name = key;
        if (name == "outbound_measurement_score" || name == "inbound_measurement_score")
            name += " (MOS)";
        Log::d(std::string("NetworkAssessmentOverlay: ") + name + " = " +
               valueOrNull(results, key).dump());
    }
    Log::d("NetworkAssessmentOverlay: ==========================================");
    // Stored before sending, because sendResults() reads the field and takes no argument.
    _results = results;
    sendResults();
    cancelTimers(true, true, true);
    // Set before update(), which needs it to choose the results view. It also stops pollTick() and
    // captureAttempt() from asking again.
    _testCompleted = true;
    _maxProgress = 100;
    update([&](auto& s) {
        s.results = results;
        s.progressStarted = false;
        s.displayedProgress = 100;
        s.statusText = "Network assessment complete!";
    });
}

// Sends the results at most once per run. When all five core metrics are null nothing is sent and
// the flag stays clear, so a later message that has them can still be sent. One metric present is
// enough.
void NetworkAssessmentBloc::sendResults() {
    if (_resultsSent) {
        Log::d("NetworkAssessmentOverlay: Skipping duplicate Segment send - results already sent");
        return;
    }
    const Json& r = _results;
    auto missing = [&](const char* key) { return valueOrNull(r, key).is_null(); };
    if (missing("outbound_jitter_ms") && missing("inbound_jitter_ms") &&
        missing("outbound_measurement_score") && missing("inbound_measurement_score") &&
        missing("round_trip_ms")) {
        Log::d("NetworkAssessmentOverlay: Waiting for complete metrics - received result=" +
               valueOrNull(r, "network_assessment_result").dump() + " but metrics are null");
        return;
    }
    _resultsSent = true;
    Json properties = Json::object();
    properties["network_assessment_result"] = valueOrNull(r, "network_assessment_result");
    properties["network_assessment_overall_score"] = valueOrNull(r, "overall_score");
    // These keys get the prefix, so "round_trip_ms" goes out as
    // "network_assessment_round_trip_ms". The session and location keys below already carry it.
    for (const char* key :
         {"outbound_jitter_ms", "inbound_jitter_ms", "outbound_packet_loss_pct",
          "inbound_packet_loss_pct", "outbound_measurement_score", "inbound_measurement_score",
          "round_trip_ms", "downstream_capacity_mbps", "upstream_capacity_mbps"})
        properties[std::string("network_assessment_") + key] = valueOrNull(r, key);
    properties["network_assessment_session_id"] = valueOrNull(r, "network_assessment_session_id");
    properties["network_assessment_test_location"] =
        valueOrNull(r, "network_assessment_test_location");
    properties["network_assessment_sip_alg_detected"] = valueOrNull(r, "sip_alg_detected");
    properties["network_test_run"] = true;
    sendCompleted(std::move(properties), "", "Error sending to Segment: ");
}

// Uses the same event name as a finished test; `network_test_run` is false here and true there,
// which tells the two apart. It does not touch the flag for sent results.
void NetworkAssessmentBloc::sendError(const std::string& reason) {
    Json properties = Json::object();
    properties["network_assessment_error"] = true;
    properties["network_assessment_error_reason"] = reason;
    properties["network_test_run"] = false;
    properties["network_assessment_max_progress_percent"] = _maxProgress;
    properties["network_assessment_restart_attempts"] = _restartAttempts;
    sendCompleted(std::move(properties), " (error)", "Error sending error event to Segment: ");
}

void NetworkAssessmentBloc::sendCompleted(Json properties, const std::string& tag,
                                          const char* failureLine) {
    // Also drops the nulls, so a metric that was not measured is absent from the event.
    properties = withRating(std::move(properties));
    Log::d("NetworkAssessmentOverlay: Sending to Segment: network_assessment_completed" + tag);
    Log::d("NetworkAssessmentOverlay: Segment properties: " + properties.dump());
    // A standard exception from the tracking port is logged and goes no further, so the callers
    // still finish their own state changes.
    try {
        if (_ports.track)
            _ports.track("network_assessment_completed", properties);
        Log::d("NetworkAssessmentOverlay: \u2713 Successfully sent network_assessment_completed" +
               tag + " to Segment");
    } catch (const std::exception& error) {
        Log::d(std::string("NetworkAssessmentOverlay: ") + failureLine + error.what());
    }
}

void NetworkAssessmentBloc::bailOut(const std::string& reason) {
    Log::d("NetworkAssessmentOverlay: Bailing out - " + reason);
    cancelTimers(true, true, true);
    sendError(reason);
    // Set before update(), so the failure view is chosen over the plain error view. resetRun()
    // keeps this flag; retry() clears it.
    _captureFailed = true;
    _nativeAppUiShown = false;
    _testTimedOut = true;
    update([](auto& s) {
        s.progressStarted = false;
        s.statusText = "Assessment failed";
        s.errorText = "Assessment can not be captured, please contact support";
    });
}

// Ends polling and shows the error view through the error text. Unlike bailOut() it leaves the
// capture flag and the capture timer as they are.
void NetworkAssessmentBloc::networkLost() {
    Log::d("NetworkAssessmentOverlay: Network disconnection detected at " +
           std::to_string(_maxProgress) + "%");
    cancelTimers(true, true, false);
    const std::string at = std::to_string(_maxProgress);
    update([&](auto& s) {
        s.progressStarted = false;
        s.errorText =
            "Network connection lost at " + at + "%. Please check your connection and try again.";
        s.statusText = "Connection Lost";
    });
    sendError("Network disconnection during test at " + at + "%");
}

// Runs the test again in the view that is already open, where retry() opens a new one. The attempt
// count is only logged here; this method does not enforce the limit.
void NetworkAssessmentBloc::restartTest() {
    if (_closed)
        return;
    Log::d("NetworkAssessmentOverlay: Restarting network test (attempt " +
           std::to_string(_restartAttempts) + "/" + std::to_string(kMaxRestarts) + ")...");
    // Must precede the page load: with the old navigation flag still set, pageLoaded() would
    // ignore the new page.
    resetRun();
    cancelTimers(false, false, true);
    update([](auto& s) {
        s.progressStarted = false;
        s.displayedProgress = 0;
        s.statusText = "Restarting network test...";
        s.errorText.reset();
        s.results = nullptr;
    });
    Log::d("NetworkAssessmentOverlay: Reloading WebView content (embedded=true)");
    buildAndLoad();
}

// Clears the private facts of one run and publishes nothing, so callers follow it with update().
// The capture failure and just-launched flags outlive it and are cleared by retry().
void NetworkAssessmentBloc::resetRun() {
    _nativeAppUiShown = false;
    _testTimedOut = false;
    _testCompleted = false;
    _navigationCompleted = false;
    _maxProgress = 0;
    _initTimeoutErrorCount = 0;
    _stuckCount = 0;
    _lastPercent = -1;
    _resultsSent = false;
    _captureStarted = false;
    _captureAttempts = 0;
    _results = nullptr;
}

QCoro::Task<> NetworkAssessmentBloc::retry() {
    if (_closed)
        co_return;
    Log::d("NetworkAssessmentOverlay: Retrying WebView initialization...");
    cancelTimers(true, true, true);
    if (_ports.disposeView)
        _ports.disposeView();
    resetRun();
    _nativeAppJustLaunched = false;
    _captureFailed = false;
    update([](auto& s) {
        const int generation = s.webViewGeneration;
        const bool available = s.nativeAppAvailable;
        // A fresh state also marks the view as not shown; otherwise start() would take it as open
        // and return early. Only the view count and the native app's availability are carried
        // over.
        s = NetworkAssessmentState{};
        s.webViewGeneration = generation;
        s.nativeAppAvailable = available;
    });
    co_await start();
}

void NetworkAssessmentBloc::callConnected() {
    if (_closed)
        return;
    // Decided before closing: a running test is announced as cancelled, while finished or failed
    // ones close without a toast.
    const bool cancelled = !_testCompleted && !_captureFailed;
    Log::d(cancelled ? "NetworkAssessmentOverlay: Cancelling assessment due to incoming call"
                     : "NetworkAssessmentOverlay: Closing results panel due to incoming call");
    cancelTimers(true, true, true);
    if (cancelled && _ports.toast)
        _ports.toast("Network Assessment cancelled");
    close();
}

// Asks only while something would be lost: results, a failed capture or an error on screen can be
// closed at once.
bool NetworkAssessmentBloc::closeNeedsConfirmation() const {
    return !(_testCompleted || _captureFailed || state().errorText);
}

void NetworkAssessmentBloc::close() {
    if (_closed)
        return;
    // Set first, so a port that calls back during the teardown finds the holder closed and a
    // second close() returns.
    _closed = true;
    cancelTimers(true, true, true);
    if (_ports.disposeView)
        _ports.disposeView();
    // The copy keeps the function alive while it runs, even if the ports are destroyed with the
    // holder. No member may be used after the call.
    auto closed = _ports.closed;  // may destroy this holder
    if (closed)
        closed();
}

}  // namespace vennari::notes
