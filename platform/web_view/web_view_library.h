// Where the application reaches the Qt Quick implementation of the web view layer
// (quick_web_view.h). It lives in a library of its own beside the application library, with the
// web engine it links: only the sign-in and sign-out pages and the network assessment use it,
// and loaded with the application it took a fifth of a signed-in start's resident memory and a
// part of its library loading. The library is opened the first time one of these asks for a web
// view or the cookie store, and stays open. The web engine needs nothing set before then: the
// runner shares the OpenGL contexts before it makes the application object, as the engine asks
// of a library loaded after that (the application library always was). Once no web view is
// left, the resident pages of the engine's files are given back. UI thread only.
#pragma once

#include <memory>
#include <string>

class QQuickItem;

namespace vennari::platform {

class CookieStore;
class WebView;

// A web view over `item`, a QML WebEngineView that a screen declares (the item stays the
// screen's). Null when the item is not one, or when the library cannot be opened
// (webViewLibraryError() says why).
std::unique_ptr<WebView> openQuickWebView(QQuickItem* item);

// The cookie store of the web views' default profile. Naming it opens nothing; its first use
// opens the library and starts the web engine. Without the library it holds no cookies and
// fails to delete, saying why.
CookieStore& quickCookieStore();

// Why the library could not be opened; empty while it could, or before it was needed.
std::string webViewLibraryError();

// The web engine's sandbox does not run in a process of the root user (as containers and CI
// machines run), and without it switched off the engine ends the whole process at its first web
// view. Switches it off for such a process, before any web view; answers whether it did, so the
// caller can say why in its log. Another process user, or a sandbox setting already made, is
// left as it is.
bool allowWebEngineAsRoot();

// Without its sandbox the engine needs no zygote processes, which it would otherwise keep for the
// whole run (two helper processes of about 50 MB each) after the sign-in page has gone: each
// page's process is then started on its own and ends with its page, so no web engine process
// stays once sign-in is done. With the sandbox on, the zygotes hold it and stay. Before any web
// view; whether it asked for that.
bool startWebEngineHelpersPerPage();

}  // namespace vennari::platform
