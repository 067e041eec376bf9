// Registration of the URL scheme `vennari` with the desktop, so that opening a link of the
// scheme starts the executable with the link as its first argument. Runs at every start, so the
// registration always names the executable that ran last. Failures are not reported to the
// caller: an unregistered scheme only means that links do not open the program.
#pragma once

#include <string>

namespace vennari::platform {

inline constexpr const char* kUrlScheme = "vennari";

#if defined(_WIN32)
// Windows: HKEY_CLASSES_ROOT\vennari ("URL:Vennari Protocol", "URL Protocol") and its
// shell\open\command ("<executable>" "%1"); nothing when the process has a package identity,
// whose manifest declares the scheme instead.
void registerUrlProtocol();
// The command text for `executable`: the quoted path, a blank and "%1" quoted.
std::wstring urlProtocolCommand(const std::wstring& executable);
// The current user's own registration, which needs no rights beyond the user's:
// HKEY_CURRENT_USER\Software\Classes\vennari ("URL Protocol" empty, its own default value left
// as it is) and its shell\open\command (the running executable, as urlProtocolCommand).
// False when a key or value could not be written.
bool registerUrlSchemeForUser();
#else
// Linux: the desktop entry "vennari.desktop" in the user's applications folder
// ($XDG_DATA_HOME/applications) with the scheme's MIME type, and the entry made the scheme's
// default handler in the user's mimeapps.list ($XDG_CONFIG_HOME). `executable` empty: this
// process's own executable.
bool registerUrlScheme(const std::string& executable = {});
// The text of the desktop entry for `executable`; empty when the path cannot be written in one
// (a line break in it).
std::string desktopEntryFor(const std::string& executable);
// `mimeapps` with the scheme's default handler set to `desktopFile` in its
// "[Default Applications]" group; every other line kept as it was.
std::string withDefaultHandler(const std::string& mimeapps, const std::string& desktopFile);
// The current user's registration: on Linux the desktop entry above, which is already per user.
inline bool registerUrlSchemeForUser() {
    return registerUrlScheme();
}
#endif

}  // namespace vennari::platform
