// The save dialog of the assistant's exports over the desktop's file selector: offers the
// suggested name with its one extension and answers the chosen path, none when the user
// cancelled. A dialog that could not be shown is an error for the export routine, which then
// puts the page on the clipboard. UI thread; the selector outlives every dialog it opens.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace vennari {

namespace platform {
class FileSelector;
}

QCoro::Task<std::optional<std::string>> askExportPath(platform::FileSelector& selector,
                                                      std::string title, std::string suggestedName,
                                                      std::string extension);

}  // namespace vennari
