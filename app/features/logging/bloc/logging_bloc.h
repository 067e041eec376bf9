// LoggingBloc: the developer options' two device-local settings (diagnostic logging on or off,
// and its level), restored from the preference "logging_settings" when the holder is created,
// applied to the logger and the GraphQL request logging, saved on every change, and mirrored
// into "current_log_level.txt" in the application-support folder for the app log viewers. It
// also opens the two log viewer windows and pushes level changes to every open secondary window.
// Application-wide in the main window: created on its first read and kept for the process; UI
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/core/state/bloc.h"
#include "app/services/client.h"

namespace vennari {

namespace platform {
class PreferenceStore;
class SecondaryWindows;
}  // namespace platform
class SipLogService;

std::string_view levelName(LoggingLevelEnum level);

struct LoggingState {
    bool isEnabled = false;
    LoggingLevelEnum loggingLevel = LoggingLevelEnum::ERROR;

    LoggingState copyWith(std::optional<bool> enabled,
                          std::optional<LoggingLevelEnum> level) const {
        return {enabled.value_or(isEnabled), level.value_or(loggingLevel)};
    }
    nlohmann::ordered_json toJson() const;
    // A missing or null flag reads as false; a missing, null or unknown level as NONE. Throws
    // nlohmann's type_error for a value of the wrong kind.
    static LoggingState fromJson(const nlohmann::ordered_json& json);
    bool operator==(const LoggingState&) const = default;
};

struct LoadLoggingSettingsEvent {};
struct ToggleLoggingEvent {
    std::optional<bool> enabled;  // none: the opposite of now
};
struct SetLoggingLevelEvent {
    LoggingLevelEnum level;
};
struct SaveLoggingSettingsEvent {};
struct OpenSipLogViewerEvent {};
struct OpenAppLogViewerEvent {};

class LoggingBloc : public Bloc<LoggingState> {
public:
    struct Dependencies {
        // The process's one store over the preference file (null: nothing is read or kept). A
        // store of its own would hold a copy of the file that the other writers' next write
        // drops, and they would drop this holder's key.
        std::function<platform::PreferenceStore*()> preferences;
        std::function<std::string()> supportFolder;
        std::function<void(bool, LoggingLevelEnum)> apply;  // ServiceClient::setLoggingEnabled
        std::function<void(std::string_view)> console;      // standard output only
        SipLogService* logs = nullptr;                      // must outlive the holder
        platform::SecondaryWindows* windows = nullptr;      // none: no viewer opens
    };

    static constexpr const char* kPreferenceKey = "logging_settings";
    static constexpr const char* kLevelFile = "current_log_level.txt";
    // The first read creates it with the product's services.
    static LoggingBloc& instance();
    static void setInstanceForTesting(std::unique_ptr<LoggingBloc> bloc);

    explicit LoggingBloc(Dependencies dependencies);

private:
    void onLoad(LoadLoggingSettingsEvent, Emitter<LoggingState> emit);
    void onToggle(ToggleLoggingEvent event, Emitter<LoggingState> emit);
    void onSetLevel(SetLoggingLevelEvent event, Emitter<LoggingState> emit);
    void onSave(SaveLoggingSettingsEvent, Emitter<LoggingState> emit);
    void onOpenSip(OpenSipLogViewerEvent, Emitter<LoggingState> emit);
    void onOpenApp(OpenAppLogViewerEvent, Emitter<LoggingState> emit);
    void openViewer(bool app);
    void writeLevelFile();
    void broadcast(LoggingLevelEnum level);
    void console(std::string_view line) const;

    Dependencies _deps;
};

}  // namespace vennari
