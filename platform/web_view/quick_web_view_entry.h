// The entry points of the library that holds the Qt Quick web view layer, by name, as the
// application opens it at run time (web_view_library.h). Plain functions of C linkage, so that
// their names are these strings.
#pragma once

class QQuickItem;

namespace vennari::platform {
class CookieStore;
class WebView;
}  // namespace vennari::platform

extern "C" {
// A new web view over `item` for the caller to own, or null when the item is no WebEngineView.
using OpenQuickWebViewFn = vennari::platform::WebView* (*)(QQuickItem* item);
// The default profile's cookie store, which the library owns.
using QuickCookieStoreFn = vennari::platform::CookieStore* (*)();
}

namespace vennari::platform {
inline constexpr const char* kOpenQuickWebViewEntry = "VennariOpenQuickWebView";
inline constexpr const char* kQuickCookieStoreEntry = "VennariQuickCookieStore";
}  // namespace vennari::platform
