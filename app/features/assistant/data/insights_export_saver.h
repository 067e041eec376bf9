// The save routine of the assistant's HTML exports: names the file, asks where to save it,
// writes it there, and tells the user the outcome; on any failure the HTML goes to the
// clipboard instead. The file is written only inside the folder the user chose, under a cleaned
// name, and a file there that already has content (the dialog may write it itself) is kept.
// Never throws. UI thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "platform/clock/clock.h"

namespace vennari {

// What the routine needs of the screen: the platform's save dialog, the snack bar, the
// clipboard. Bound by the view that exports; tests fake it.
class ExportSurface {
public:
    virtual ~ExportSurface() = default;
    // The chosen path, none when the user cancelled. The dialog may write `bytes` itself.
    virtual QCoro::Task<std::optional<std::string>> chooseSavePath(std::string title,
                                                                   std::string suggestedName,
                                                                   std::string extension,
                                                                   std::string bytes) = 0;
    virtual void showMessage(const std::string& text, std::chrono::milliseconds duration) = 0;
    virtual void copyToClipboard(const std::string& text) = 0;
};

inline constexpr const char* kExportFailedMessage =
    "Couldn't export, copied HTML to clipboard instead";

// Completes once the user cancelled or the outcome was shown. `cdrCallId` is empty for a reply
// card that belongs to no call.
QCoro::Task<> exportHtml(std::string cdrCallId, ExportSurface& surface, std::string prefix,
                         std::string html, std::string dialogTitle, WallTime now);

// Where a chosen path is written: the cleaned file name inside the chosen folder (or inside the
// chosen path itself when it is a folder); none when that would leave the folder.
std::optional<std::string> exportTargetPath(const std::string& chosen,
                                            const std::string& suggestedName);

}  // namespace vennari
