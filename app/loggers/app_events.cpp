#include "app/loggers/app_events.h"

#include <QtGlobal>
#include <string>

#include "app/loggers/log_console.h"

namespace vennari {

void reportAppEvent(std::string_view name) {
    static const bool asked = qEnvironmentVariableIsSet("VENNARI_UI_TEST_DRIVER");
    if (!asked)
        return;
    // Through the console's own queue, so the line comes after every log line written before
    // it: a test that waited for it reads those at once.
    LogConsole::instance().print("vennari: event " + std::string(name));
}

}  // namespace vennari
