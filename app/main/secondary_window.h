// The arguments of a secondary window ("multi_window", the window id, a JSON text) and what
// such a window shows: one of the two log viewers, or a page naming the unknown type.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vennari {

struct SecondaryWindow {
    enum class Kind { SipLogViewer, AppLogViewer, Unknown };
    Kind kind = Kind::Unknown;
    long long windowId = 0;
    std::string initialContent;
    std::string filePath;
    std::string logLevel;
    // For an unknown type: "Unknown window type: " and the type as text, or the word null.
    std::string unknownText;
    bool darkTheme() const { return kind != Kind::Unknown; }
};

// Whether the process was started for a secondary window (its first argument).
bool isSecondaryWindowStart(const std::vector<std::string>& arguments);
// Reads elements 1 and 2 of the arguments; a missing or unreadable JSON text counts as empty.
SecondaryWindow parseSecondaryWindow(const std::vector<std::string>& arguments);

}  // namespace vennari
