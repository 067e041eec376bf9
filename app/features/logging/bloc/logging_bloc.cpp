#include "app/features/logging/bloc/logging_bloc.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/core/state/liveness.h"
#include "app/features/logging/data/sip_log_service.h"
#include "app/loggers/app_logger.h"
#include "platform/app_support_dir/app_support_dir.h"
#include "platform/preferences/preference_store.h"
#include "platform/secondary_windows/secondary_windows.h"

namespace vennari {
namespace {

constexpr int kArgumentCharacters = 200000;

LoggingBloc::Dependencies productDependencies() {
    // Never destroyed: the viewer windows live on until their users close them, also after the
    // main window has gone (destroying the layer would end them).
    static platform::SecondaryWindows* const windows =
        platform::createSecondaryWindows(QCoreApplication::applicationFilePath().toStdString())
            .release();
    return {[] { return platform::sharedAppPreferences(); },
            [] { return platform::appSupportDir().path(); },
            [](bool enabled, LoggingLevelEnum level) {
                ServiceClient::setLoggingEnabled(enabled, level);
            },
            [](std::string_view line) {
                std::string text(line);
                text += '\n';
                Log::printWrapped(text);
            },
            &SipLogService::instance(),
            windows};
}

// The file as UTF-8 with malformed sequences replaced, cut to its first 200,000 UTF-16 units.
QString startText(const std::string& path, std::string& error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString().toStdString();
        return {};
    }
    // Only the beginning is sent; a UTF-8 character takes at most four bytes.
    const QByteArray bytes = file.read(qint64(kArgumentCharacters) * 4);
    QString text = QString::fromUtf8(bytes);
    if (text.size() > kArgumentCharacters)
        text.truncate(kArgumentCharacters);
    return text;
}

}  // namespace

std::string_view levelName(LoggingLevelEnum level) {
    switch (level) {
        case LoggingLevelEnum::INFO:
            return "INFO";
        case LoggingLevelEnum::WARN:
            return "WARN";
        case LoggingLevelEnum::ERROR:
            return "ERROR";
        case LoggingLevelEnum::NONE:
            break;
    }
    return "NONE";
}

nlohmann::ordered_json LoggingState::toJson() const {
    return {{"isEnabled", isEnabled}, {"loggingLevel", std::string(levelName(loggingLevel))}};
}

LoggingState LoggingState::fromJson(const nlohmann::ordered_json& json) {
    LoggingState state;
    auto enabled = json.find("isEnabled");
    state.isEnabled = enabled != json.end() && !enabled->is_null() && enabled->get<bool>();
    state.loggingLevel = LoggingLevelEnum::NONE;
    auto level = json.find("loggingLevel");
    if (level != json.end() && !level->is_null()) {
        const auto name = level->get<std::string>();
        for (auto known : {LoggingLevelEnum::INFO, LoggingLevelEnum::WARN, LoggingLevelEnum::ERROR})
            if (name == levelName(known))
                state.loggingLevel = known;
    }
    return state;
}

LoggingBloc& LoggingBloc::instance() {
    return lazyInstance<LoggingBloc>(
        [] { return std::make_unique<LoggingBloc>(productDependencies()); });
}

void LoggingBloc::setInstanceForTesting(std::unique_ptr<LoggingBloc> bloc) {
    instanceSlot<LoggingBloc>() = std::move(bloc);
}

LoggingBloc::LoggingBloc(Dependencies dependencies)
    : Bloc("LoggingBloc", LoggingState{}), _deps(std::move(dependencies)) {
    on(&LoggingBloc::onLoad);
    on(&LoggingBloc::onToggle);
    on(&LoggingBloc::onSetLevel);
    on(&LoggingBloc::onSave);
    on(&LoggingBloc::onOpenSip);
    on(&LoggingBloc::onOpenApp);
    add(LoadLoggingSettingsEvent{});
}

void LoggingBloc::console(std::string_view line) const {
    if (_deps.console)
        _deps.console(line);
}

void LoggingBloc::onLoad(LoadLoggingSettingsEvent, Emitter<LoggingState> emit) {
    try {
        auto* store = _deps.preferences();
        auto text = store ? platform::getString(*store, kPreferenceKey) : std::nullopt;
        if (!text)
            return;
        auto json = nlohmann::ordered_json::parse(*text);
        if (!json.is_object())
            throw std::runtime_error("the stored settings are not an object");
        emit(LoggingState::fromJson(json));
        _deps.apply(state().isEnabled, state().loggingLevel);
        writeLevelFile();
    } catch (const std::exception& e) {
        console(std::string("Error loading logging settings: ") + e.what());
    }
}

void LoggingBloc::onToggle(ToggleLoggingEvent event, Emitter<LoggingState> emit) {
    const bool enabled = event.enabled.value_or(!state().isEnabled);
    emit(state().copyWith(enabled, std::nullopt));
    _deps.apply(enabled, state().loggingLevel);
    add(SaveLoggingSettingsEvent{});
}

void LoggingBloc::onSetLevel(SetLoggingLevelEvent event, Emitter<LoggingState> emit) {
    console("[LogLevelSync][bloc] SetLoggingLevelEvent received=" +
            std::string(levelName(event.level)) +
            " (previous=" + std::string(levelName(state().loggingLevel)) + ")");
    emit(state().copyWith(std::nullopt, event.level));
    _deps.apply(state().isEnabled, event.level);
    add(SaveLoggingSettingsEvent{});
    broadcast(event.level);
}

void LoggingBloc::onSave(SaveLoggingSettingsEvent, Emitter<LoggingState>) {
    auto* store = _deps.preferences();
    const std::string text = state().toJson().dump();
    // A refused write (a full disk) keeps the level for this run; the level file is still tried.
    try {
        if (store)
            store->set(kPreferenceKey, platform::PreferenceValue(text));
        console(std::string("[LogLevelSync][bloc] saved prefs ") + kPreferenceKey + "=" + text);
    } catch (const platform::PreferenceError& error) {
        console(std::string("[LogLevelSync][bloc] prefs not saved: ") + error.what());
    }
    writeLevelFile();
}

void LoggingBloc::writeLevelFile() {
    try {
        const auto path = (std::filesystem::path(_deps.supportFolder()) / kLevelFile).string();
        const std::string level(levelName(state().loggingLevel));
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << level;
            out.flush();
            if (!out)
                throw std::runtime_error("the file " + path + " could not be written");
        }
        console("[LogLevelSync][bloc] wrote level sidecar " + path + "=" + level);
    } catch (const std::exception& e) {
        console(std::string("[LogLevelSync][bloc] failed writing level sidecar: ") + e.what());
    }
}

void LoggingBloc::broadcast(LoggingLevelEnum level) {
    if (!_deps.windows)
        return;
    const std::string name(levelName(level));
    try {
        const auto ids = _deps.windows->ids();
        std::string list = "[";
        for (size_t i = 0; i < ids.size(); ++i)
            list += (i ? ", " : "") + std::to_string(ids[i]);
        console("[LogLevelSync][bloc] broadcasting level=" + name + " to sub-windows=" + list +
                "]");
        auto token = lifeToken();
        for (long long id : ids) {
            _deps.windows->call(
                id, "log_level_changed", name, std::chrono::seconds(2),
                [this, token, id](std::optional<std::string> reply, std::string error) {
                    if (!token.alive())
                        return;
                    if (reply)
                        console("[LogLevelSync][bloc] window=" + std::to_string(id) +
                                " ack=" + *reply);
                    else
                        console("[LogLevelSync][bloc] window=" + std::to_string(id) +
                                " push failed: " + error);
                });
        }
    } catch (const std::exception& e) {
        console(std::string("[LogLevelSync][bloc] Error broadcasting log level to viewer "
                            "windows: ") +
                e.what());
    }
}

void LoggingBloc::onOpenSip(OpenSipLogViewerEvent, Emitter<LoggingState>) {
    openViewer(false);
}

void LoggingBloc::onOpenApp(OpenAppLogViewerEvent, Emitter<LoggingState>) {
    openViewer(true);
}

void LoggingBloc::openViewer(bool app) {
    const std::string kind = app ? "App" : "SIP";
    auto path = _deps.logs
                    ? (app ? _deps.logs->getLatestAppLogFile() : _deps.logs->getLatestSipLogFile())
                    : std::nullopt;
    if (!path) {
        console(app ? "No app log file found" : "No SIP log file found");
        return;
    }
    try {
        if (!_deps.windows)
            throw std::runtime_error("this build opens no secondary windows");
        std::string error;
        const QString text = startText(*path, error);
        if (!error.empty())
            throw std::runtime_error(error);
        nlohmann::ordered_json argument = {
            {"type", app ? "improved_app_log_viewer" : "improved_log_viewer"},
            {"initialContent", text.toStdString()},
            {"filePath", *path}};
        const std::string level(levelName(state().loggingLevel));
        if (app)
            argument["logLevel"] = level;
        platform::WindowStart start;
        start.argument =
            argument.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        start.title = (app ? "App Log Viewer - " : "SIP Log Viewer - ") +
                      QFileInfo(QString::fromStdString(*path)).fileName().toStdString();
        const long long id = _deps.windows->create(start);
        if (app)
            console("[LogLevelSync][bloc] opened app viewer window=" + std::to_string(id) +
                    " seed level=" + level);
        console("Opened " + kind + " log viewer with file path: " + *path);
    } catch (const std::exception& e) {
        console("Error opening " + kind + " log viewer: " + e.what());
    }
}

}  // namespace vennari
