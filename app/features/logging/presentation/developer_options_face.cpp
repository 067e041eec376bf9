#include "app/features/logging/presentation/developer_options_face.h"

#include <QStandardPaths>
#include <array>
#include <chrono>
#include <stdexcept>
#include <string>

#include "app/core/state/run_detached.h"
#include "app/features/logging/bloc/logging_bloc.h"
#include "app/features/logging/data/sip_log_service.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "app/loggers/app_logger.h"
#include "app/managers/browser_extension_manager.h"
#include "app/managers/connection_manager.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/ua.h"
#include "platform/preferences/preference_store.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari {
namespace {

const DeveloperOptionsFace::Ports* gTestPorts = nullptr;

struct LevelRow {
    LoggingLevelEnum value;
    const char* label;
    const char* description;
    DeveloperOptionsFace::Mark mark;
};
constexpr LevelRow kLevels[] = {
    {LoggingLevelEnum::INFO, "Info", "Includes all requests (mutations/queries)",
     DeveloperOptionsFace::MarkLight},
    {LoggingLevelEnum::WARN, "Warning", "Includes only mutations",
     DeveloperOptionsFace::MarkWarning},
    {LoggingLevelEnum::ERROR, "Error", "Includes only request errors",
     DeveloperOptionsFace::MarkAlert},
};

constexpr const char* kConnectionTitles[] = {"Call Manager", "Subscription Manager",
                                             "Browser Extension"};

}  // namespace

// Through the process's one store over the file: a store of its own would hold a copy that the
// other writers' next write drops.
bool storedIceRestart() {
    bool enabled = true;  // on unless turned off here
    try {
        std::string error;
        auto* store = platform::sharedAppPreferences(&error);
        if (!store)
            throw std::runtime_error(error);
        auto value = store->get("iceRestart");
        enabled = !value || !value->is<bool>() || value->get<bool>();
    } catch (const std::exception& e) {
        Log::d(std::string("IceRestartPrefs: the ICE restart setting could not be read: ") +
               e.what());
    }
    Log::d(std::string("IceRestartPrefs: getIceRestartEnabled: ") + (enabled ? "true" : "false"));
    return enabled;
}

void storeIceRestart(bool enabled) {
    // Applied for this run even when the disk refuses to keep it.
    try {
        std::string error;
        auto* store = platform::sharedAppPreferences(&error);
        if (!store)
            throw std::runtime_error(error);
        store->set("iceRestart", platform::PreferenceValue(enabled));
    } catch (const std::exception& e) {
        Log::e(std::string("IceRestartPrefs: the ICE restart setting was not saved: ") + e.what());
    }
    sip::RTCSession::enableAutoIceRestart() = enabled;
    Log::d(std::string("IceRestartPrefs: setIceRestartEnabled: ") + (enabled ? "true" : "false"));
}

namespace {

const DeveloperOptionsFace::Ports& productPorts() {
    static const DeveloperOptionsFace::Ports ports{
        [] {
            auto* ua = sip::CallManager::instance().ua();
            return ua && ua->isRegistered();
        },
        [] { return ConnectionManager::instance().hasInternet(); },
        [] { return BrowserExtensionManager::instance().isConnected(); },
        storedIceRestart,
        storeIceRestart,
        [] {
            auto& logs = SipLogService::instance();
            return exportSevenDaysLogs({[&logs] { return logs.safeApplicationDirectory(); },
                                        []() -> std::optional<std::string> {
                                            const QString folder = QStandardPaths::writableLocation(
                                                QStandardPaths::DownloadLocation);
                                            if (folder.isEmpty())
                                                return std::nullopt;
                                            return folder.toStdString();
                                        },
                                        [] { return std::chrono::system_clock::now(); },
                                        [&logs](std::string_view line) { logs.console(line); }});
        },
        [] {
            auto* platform = sip::CallManager::instance().webRtcPlatform();
            return platform ? platform->mediaDevices().voiceProcessingProblem() : QString();
        }};
    return ports;
}

}  // namespace

// --- levels -----------------------------------------------------------------------------------

namespace {

std::vector<RowListModel::Row> levelRows(const QString& selected) {
    std::vector<RowListModel::Row> rows;
    for (const auto& level : kLevels) {
        const QString value = QString::fromUtf8(levelName(level.value).data());
        rows.push_back({{"key", value},
                        {"value", value},
                        {"label", QString::fromLatin1(level.label).toUpper()},
                        {"description", QString::fromLatin1(level.description)},
                        {"mark", int(level.mark)},
                        {"selected", value == selected}});
    }
    return rows;
}

}  // namespace

// --- connections ------------------------------------------------------------------------------

ConnectionRowsModel::ConnectionRowsModel(QObject* parent)
    : RowListModel({"title", "up", "status"}, parent) {
    setUp({});
}

void ConnectionRowsModel::setUp(std::array<bool, 3> up) {
    std::vector<Row> rows;
    for (size_t i = 0; i < up.size(); ++i)
        rows.push_back(
            {{"key", QString::fromLatin1(kConnectionTitles[i])},
             {"title", QString::fromLatin1(kConnectionTitles[i])},
             {"up", up[i]},
             {"status", up[i] ? QStringLiteral("CONNECTED") : QStringLiteral("OFFLINE")}});
    setRows(std::move(rows));
}

// --- page -------------------------------------------------------------------------------------

void DeveloperOptionsFace::setPortsForTesting(const Ports* ports) {
    gTestPorts = ports;
}

DeveloperOptionsFace::DeveloperOptionsFace(QObject* parent) : SettingsPageFace(parent) {
    _levels.setRows(levelRows({}));
}

const DeveloperOptionsFace::Ports& DeveloperOptionsFace::ports() const {
    return gTestPorts ? *gTestPorts : productPorts();
}

void DeveloperOptionsFace::build(SettingsScope&) {
    _bloc = &LoggingBloc::instance();
    _state = _bloc->listen([this](const LoggingState&) { redraw(); });
    _iceRestart = ports().iceRestart();
    redraw();
}

void DeveloperOptionsFace::redraw() {
    if (_bloc)
        _levels.setRows(
            levelRows(QString::fromUtf8(levelName(_bloc->state().loggingLevel).data())));
    const auto& p = ports();
    _connections.setUp({p.callManagerUp(), p.subscriptionUp(), p.extensionUp()});
    _voiceProcessingProblem = p.voiceProcessingProblem ? p.voiceProcessingProblem() : QString();
    Q_EMIT stateChanged();
}

bool DeveloperOptionsFace::loggingEnabled() const {
    return _bloc && _bloc->state().isEnabled;
}

void DeveloperOptionsFace::setLoggingEnabled(bool enabled) {
    if (_bloc)
        _bloc->add(ToggleLoggingEvent{enabled});
}

void DeveloperOptionsFace::chooseLevel(const QString& level) {
    if (!_bloc)
        return;
    for (const auto& row : kLevels)
        if (level == QString::fromUtf8(levelName(row.value).data()) &&
            row.value != _bloc->state().loggingLevel)
            _bloc->add(SetLoggingLevelEvent{row.value});
}

void DeveloperOptionsFace::openSipLogs() {
    if (_bloc)
        _bloc->add(OpenSipLogViewerEvent{});
}

void DeveloperOptionsFace::openAppLogs() {
    if (_bloc)
        _bloc->add(OpenAppLogViewerEvent{});
}

void DeveloperOptionsFace::setIceRestart(bool enabled) {
    try {
        ports().setIceRestart(enabled);
        _iceRestart = enabled;
    } catch (const std::exception& e) {
        Log::d(std::string("IceRestartPrefs: setIceRestartEnabled failed: ") + e.what());
    }
    redraw();
}

void DeveloperOptionsFace::downloadLogs() {
    if (_exporting)
        return;
    runDetached(runExport());
}

QCoro::Task<> DeveloperOptionsFace::runExport() {
    LifeToken token(_life);
    _exporting = true;
    _message.clear();
    redraw();
    const auto result = co_await ports().exportLogs();
    if (!token.alive())
        co_return;
    _exporting = false;
    _message = QString::fromStdString(result.message);
    _messageIsError = !result.ok;
    redraw();
}

void DeveloperOptionsFace::dismissMessage() {
    _message.clear();
    redraw();
}

}  // namespace vennari
