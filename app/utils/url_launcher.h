// UrlLauncher: opens a link outside the application, for example a contact in the CRM.
// UI thread.
#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

namespace vennari {
namespace platform {
class UrlOpener;
}

class UrlLauncher {
public:
    // Fails with "Could not launch <url>" when the text is no address, nothing takes it, or what
    // took it failed at once (a browser that cannot start); may take a few seconds to tell.
    static QCoro::Task<> launch(std::string url);
    // Tests replace the desktop's opener; null restores it.
    static void setOpenerForTesting(std::unique_ptr<platform::UrlOpener> opener);
};

// Opens a folder in the desktop's file manager ("explorer" on Windows) and waits until that
// program has finished, without blocking the loop. `program` is for tests.
QCoro::Task<> openPathOnExplorer(std::string path, std::string program = "");

}  // namespace vennari
