/*
 * Connects one NetworkAssessmentBloc run to the QML overlay and its hidden web view. build() hands
 * the bloc its ports and subscribes to its state; from then on state changes refill the rows and
 * emit stateChanged, and the getters for the run read the bloc's current state, with fallbacks for
 * when no run was built. The view arrives from the other side: the overlay calls attachWebView(),
 * whose signal wakes openView(), and the page's messages then flow back into the bloc. Callbacks
 * that could fire after the face is gone hold a QPointer and check it first.
 */
#include "app/features/network_assessment/presentation/network_assessment_face.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <chrono>
#include <random>

#include <qcoro/qcorosignal.h>

#include "app/components/row_list_model.h"
#include "app/core/state/run_detached.h"
#include "app/features/network_assessment/bloc/network_assessment_bloc.h"
#include "app/features/network_assessment/domain/assessment_results.h"
#include "app/features/notes/presentation/notes_scope.h"
#include "app/loggers/app_logger.h"
#include "platform/web_view/web_view.h"
#include "platform/web_view/web_view_library.h"

namespace vennari::notes {

using Json = nlohmann::ordered_json;

NetworkAssessmentFace::NetworkAssessmentFace(QObject* parent)
    : ScopedFace(parent),
      _rows({"label", "info", "inText", "inGrade", "outText", "outGrade", "single"}) {}

NetworkAssessmentFace::~NetworkAssessmentFace() {
    // The state listener captures a bare `this`, so it has to be off before the steps below can
    // change the state. The call subscription goes too, so that no call event arrives midway.
    _states.cancel();
    _calls.cancel();
    // The run goes before the web view it drives.
    _bloc.reset();
    if (_webView)
        _webView->dispose();
}

void NetworkAssessmentFace::build(NotesScope&) {
    // No clock means no run: `_bloc` stays null, which is why the methods that use it test it
    // first.
    if (!_scope->hooks().assessment.clock)
        return;
    const auto& hooks = _scope->hooks().assessment;
    NetworkAssessmentBloc::Ports ports;
    ports.servers = {hooks.americasServer, hooks.europeServer};
    ports.pageTemplate = hooks.pageTemplate;
    ports.userLocale = hooks.userLocale;
    // std::function copies its callable, so the generator sits behind a shared pointer: copies of
    // the port continue one sequence instead of repeating it. The distribution includes both ends,
    // so a range of 26 gives 0 to 25; the range must be at least 1.
    auto random = std::make_shared<std::mt19937>(std::random_device{}());
    ports.draw = [random](int range) {
        return std::uniform_int_distribution<int>(0, range - 1)(*random);
    };
    QPointer<NetworkAssessmentFace> self(this);
    ports.openView = [self]() -> QCoro::Task<std::optional<std::string>> {
        if (!self)
            co_return std::string("the overlay is gone");
        co_return co_await self->openView();
    };
    ports.disposeView = [self] {
        if (!self)
            return;
        // Cleared so that the next openView() waits for a new item instead of failing at once on
        // the previous one's result.
        self->_webViewUnavailable = false;
        if (self->_webView) {
            self->_webView->dispose();
            self->_webView.reset();
        }
    };
    ports.loadHtml = [self](std::string html) {
        if (!self || !self->_webView)
            return;
        // The load completes (false) when its view is disposed, which the face does before it
        // lets a view go; the serial tells whether the view is still the face's.
        auto run = [](QPointer<NetworkAssessmentFace> face, platform::WebView* view, int serial,
                      std::string page) -> QCoro::Task<> {
            // The lambda captures nothing because the coroutine outlives the lambda object; what
            // is needed after the wait comes in as parameters, which the coroutine frame keeps.
            const bool loaded = co_await view->loadHtml(std::move(page));
            // The serial is compared rather than the view's address, since a new view may be
            // allocated where the old one was. If the load began with serial 1 and a second view
            // has been attached since, 1 differs from 2 and the late result is ignored.
            if (!face || !face->_webView || face->_webViewSerial != serial || !face->_bloc)
                co_return;
            if (loaded)
                face->_bloc->pageLoaded();
            else
                Log::d("NetworkAssessmentOverlay: page load did not complete");
        };
        runDetached(run(self, self->_webView.get(), self->_webViewSerial, std::move(html)));
    };
    ports.runScript = [self](std::string script) {
        if (!self || !self->_webView)
            return;
        runDetached(self->_webView->runScript(std::move(script)));
    };
    ports.track = _scope->hooks().track;
    ports.toast = hooks.toast;
    ports.closed = hooks.closed;
    ports.native = hooks.native;
    const Json rating = hooks.ratingProperties ? hooks.ratingProperties() : Json();
    _bloc = std::make_unique<NetworkAssessmentBloc>(*hooks.clock, std::move(ports), rating);
    _states = _bloc->listen([this](const NetworkAssessmentState&) {
        refreshRows();
        Q_EMIT stateChanged();
    });
    if (hooks.callConnected)
        _calls = hooks.callConnected([self] {
            if (self && self->_bloc)
                self->_bloc->callConnected();
        });
    // Once the overlay is up (its web view host listens by then).
    QTimer::singleShot(0, this, [this] {
        if (!_bloc)
            return;
        runDetached(_bloc->start());
    });
}

QCoro::Task<std::optional<std::string>> NetworkAssessmentFace::openView() {
    using namespace std::chrono_literals;
    QPointer<NetworkAssessmentFace> self(this);
    // The overlay makes the view once the state asks for the new generation, often before this
    // runs (the old one was disposed before the generation changed).
    if (!_webView && !_webViewUnavailable) {
        // Waiting with a view already attached would miss the signal and run out the 15 seconds,
        // hence the test above. A failed attach emits the signal as well, so it ends the wait
        // early and is caught by the last check; a false result here means the time ran out.
        const auto attached = co_await qCoro(this, &NetworkAssessmentFace::webViewAttached, 15s);
        // The face can be destroyed during the wait, so no member may be touched until this test
        // passes.
        if (!self)
            co_return std::string("the overlay is gone");
        if (!attached)
            co_return std::string("the web view did not start");
    }
    if (!_webView)
        co_return std::string("the web view is not available");
    co_return std::nullopt;
}

void NetworkAssessmentFace::attachWebView(QQuickItem* item) {
    auto view = platform::openQuickWebView(item);
    if (!view) {
        if (!platform::webViewLibraryError().empty())
            Log::e("NetworkAssessmentFace: the web views cannot be opened: " +
                   platform::webViewLibraryError());
        // Set before the signal, and kept for an openView() that starts later, which then fails
        // without waiting.
        _webViewUnavailable = true;
        Q_EMIT webViewAttached();
        return;
    }
    ++_webViewSerial;
    view->setBackgroundColor(0xFFFFFFFF);
    QPointer<NetworkAssessmentFace> self(this);
    view->setMessageListener([self](const std::string& text, bool isText) {
        if (self && self->_bloc)
            self->_bloc->pageMessage(text, isText);
    });
    // Stored before the signal, because the resumed openView() looks at `_webView`.
    _webView = std::move(view);
    Q_EMIT webViewAttached();
}

void NetworkAssessmentFace::refreshRows() {
    std::vector<RowListModel::Row> rows;
    // Results that are not an object give an empty list, which also clears the rows shown before.
    if (_bloc && _bloc->state().results.is_object())
        for (const auto& row : assessmentRows(_bloc->state().results)) {
            RowListModel::Row item;
            item["key"] = QString::fromStdString(row.label);
            item["label"] = QString::fromStdString(row.label);
            item["info"] = QString::fromStdString(row.info);
            item["inText"] = QString::fromStdString(row.inbound.text);
            item["inGrade"] = int(row.inbound.grade);
            item["outText"] = QString::fromStdString(row.outbound.text);
            item["outGrade"] = int(row.outbound.grade);
            item["single"] = row.single;
            rows.push_back(std::move(item));
        }
    _rows.setRows(std::move(rows));
}

// The cast holds because View's enumerators are defined from AssessmentView's; a value added there
// needs one here too.
NetworkAssessmentFace::View NetworkAssessmentFace::view() const {
    return _bloc ? View(int(_bloc->state().view)) : Progress;
}

QString NetworkAssessmentFace::statusText() const {
    return _bloc ? QString::fromStdString(_bloc->state().statusText)
                 : QStringLiteral("Initializing network assessment...");
}

// A test that has started but still stands at 0 counts as indeterminate.
bool NetworkAssessmentFace::determinate() const {
    return _bloc && _bloc->state().progressStarted && _bloc->state().displayedProgress > 0;
}

// The state counts in percent, this in fractions: 45 becomes 0.45, and 120 is held at 1.0.
double NetworkAssessmentFace::progress() const {
    return _bloc ? std::min(1.0, _bloc->state().displayedProgress / 100.0) : 0;
}

// Below 1 the text is empty; 45 gives "45%" and 120 gives "100%", the same cap as in progress().
QString NetworkAssessmentFace::percentText() const {
    const int shown = _bloc ? _bloc->state().displayedProgress : 0;
    return shown < 1 ? QString() : QStringLiteral("%1%").arg(std::min(shown, 100));
}

QString NetworkAssessmentFace::errorText() const {
    return _bloc && _bloc->state().errorText ? QString::fromStdString(*_bloc->state().errorText)
                                             : QString();
}

int NetworkAssessmentFace::webViewGeneration() const {
    return _bloc ? _bloc->state().webViewGeneration : 0;
}

bool NetworkAssessmentFace::webViewWanted() const {
    return webViewGeneration() > 0;
}

QString NetworkAssessmentFace::supportEmail() const {
    return _scope ? QString::fromStdString(_scope->hooks().assessment.supportEmail) : QString();
}

QString NetworkAssessmentFace::vendorText() const {
    const std::string domain = _scope ? _scope->hooks().assessment.vendorDomain : std::string();
    return QStringLiteral("Please install the network assessment application from our partner ") +
           QString::fromStdString(domain);
}

QString NetworkAssessmentFace::nativeAppMessage() const {
    return _bloc ? QString::fromStdString(_bloc->state().nativeAppMessage) : QString();
}

bool NetworkAssessmentFace::downloading() const {
    if (!_bloc)
        return false;
    const auto s = _bloc->state().nativeAppState;
    return s == NativeAppState::downloading || s == NativeAppState::extracting;
}

bool NetworkAssessmentFace::downloadDeterminate() const {
    return _bloc && _bloc->state().downloadProgress > 0;
}

double NetworkAssessmentFace::downloadProgress() const {
    return _bloc ? _bloc->state().downloadProgress : 0;
}

QString NetworkAssessmentFace::downloadText() const {
    if (!_bloc)
        return {};
    if (_bloc->state().nativeAppState == NativeAppState::extracting)
        return QStringLiteral("Extracting...");
    // The fraction is truncated to a whole percentage: 0.427 shows as 42%.
    return QStringLiteral("Downloading... %1%").arg(int(_bloc->state().downloadProgress * 100));
}

bool NetworkAssessmentFace::nativeActionShown() const {
    return _bloc && _bloc->state().nativeAppAvailable;
}

QString NetworkAssessmentFace::nativeActionLabel() const {
    if (!_bloc)
        return {};
    // Without a default branch, compilers can warn when a new enumerator has no label.
    switch (_bloc->state().nativeAppState) {
        case NativeAppState::notStarted:
        case NativeAppState::checking:
            return QStringLiteral("Check");
        case NativeAppState::downloading:
            return QStringLiteral("Downloading...");
        case NativeAppState::downloadComplete:
            return QStringLiteral("Install");
        case NativeAppState::extracting:
            return QStringLiteral("Installing...");
        case NativeAppState::launching:
            return QStringLiteral("Launching...");
        case NativeAppState::ready:
            return QStringLiteral("Launch App");
        case NativeAppState::error:
            return QStringLiteral("Retry");
    }
    return {};
}

bool NetworkAssessmentFace::nativeActionEnabled() const {
    if (!_bloc)
        return false;
    // The states left to `default` are checking, downloading, extracting and launching, where work
    // is already under way; nativeAction() relies on this to refuse a second press.
    switch (_bloc->state().nativeAppState) {
        case NativeAppState::notStarted:
        case NativeAppState::downloadComplete:
        case NativeAppState::ready:
        case NativeAppState::error:
            return true;
        default:
            return false;
    }
}

void NetworkAssessmentFace::requestClose() {
    if (!_bloc)
        return;
    if (!_bloc->closeNeedsConfirmation()) {
        closeNow();
        return;
    }
    // With no dialog hook there is no way to ask, so the close goes ahead.
    const auto& show = _scope ? _scope->hooks().showDialog : nullptr;
    if (!show) {
        closeNow();
        return;
    }
    NotesDialog dialog;
    dialog.title = "Stop the assessment?";
    dialog.text = "Closing now will abort the network assessment. Results will not be sent.";
    dialog.primary = "Stop Assessment";
    // The dialog may be answered after the face is gone, so its button goes through a weak
    // pointer. The secondary button gets no handler here, so cancelling asks nothing of the run.
    QPointer<NetworkAssessmentFace> self(this);
    dialog.onPrimary = [self] {
        if (self)
            self->closeNow();
    };
    dialog.secondary = "Cancel";
    show(dialog);
}

void NetworkAssessmentFace::closeNow() {
    if (_bloc)
        _bloc->close();
}

void NetworkAssessmentFace::retry() {
    if (!_bloc)
        return;
    runDetached(_bloc->retry());
}

void NetworkAssessmentFace::nativeAction() {
    if (!_bloc || !nativeActionEnabled() || !nativeActionShown())
        return;
    QCoro::Task<> dropped;
    switch (_bloc->state().nativeAppState) {
        case NativeAppState::downloadComplete:
            dropped = _bloc->install();
            break;
        case NativeAppState::ready:
            dropped = _bloc->launchApp();
            break;
        // The guard above lets four states through and two have their own case, so this is
        // notStarted or error.
        default:
            dropped = _bloc->checkAndLaunch();
            break;
    }
    (void)dropped;
}

void NetworkAssessmentFace::copyResults() {
    if (!_bloc || !_scope)
        return;
    const auto& hooks = _scope->hooks().assessment;
    // Results that are not an object still give the full table, with "--" for the figures.
    if (hooks.copy)
        hooks.copy(assessmentCsv(_bloc->state().results));
    if (hooks.toast)
        hooks.toast("Results copied to clipboard");
}

void NetworkAssessmentFace::mailSupport() {
    if (_scope && _scope->hooks().assessment.openMail)
        _scope->hooks().assessment.openMail("mailto:" + _scope->hooks().assessment.supportEmail);
}

}  // namespace vennari::notes
