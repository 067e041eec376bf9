// Our own layer over the platform's embedded web view: what the sign-in and sign-out screens
// use of it (background colour, user agent, a script, loading an address, going back, the
// addresses it navigates to, disposal) and of its cookie store; and what the network assessment
// uses (loading a page from a string, the messages its scripts post). Application code sees only
// these interfaces; the Qt Quick implementation drives a web view item that a QML screen
// declares, and tests use doubles. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

namespace vennari::platform {

class WebView {
public:
    virtual ~WebView() = default;

    virtual void setBackgroundColor(uint32_t argb) = 0;
    virtual void setUserAgent(const std::string& userAgent) = 0;
    // Runs `script` in the current document; completes when it has run.
    virtual QCoro::Task<> runScript(std::string script) = 0;
    // Loads `url`; completes when the load ends: true when the page loaded, false when it
    // failed or was replaced by another navigation before it finished.
    virtual QCoro::Task<bool> loadUrl(std::string url) = 0;
    // Loads `html` as the page's text (no address), under the opaque origin "about:blank";
    // completes when the load ends, as loadUrl. The page's scripts find the message channel as
    // `window.vennariHost.postMessage(message)`, usable from the first script on.
    // Views that only show addresses (the sign-in's doubles) keep the defaults: nothing loads.
    virtual QCoro::Task<bool> loadHtml(std::string html) {
        (void)html;
        co_return false;
    }
    // Called with every message a page script posts: its text, and false as `isText` for a
    // message that was not a string (the listener decides what to make of it; `text` then holds
    // the value's JSON form). One listener; setting another replaces it.
    virtual void setMessageListener(
        std::function<void(const std::string& text, bool isText)> listener) {
        (void)listener;
    }
    virtual void goBack() = 0;
    // Called with every main-frame address the view navigates to, redirects included, before
    // the page loads; a form's submission only once the server has answered it. One listener;
    // setting another replaces it.
    virtual void setUrlListener(std::function<void(const std::string&)> listener) = 0;
    // Stops loading and reporting; the view shows nothing afterwards.
    virtual void dispose() = 0;
};

class CookieStore {
public:
    virtual ~CookieStore() = default;
    struct Outcome {
        bool ok = false;
        std::string error;  // why not, when not ok
    };
    // Deletes every cookie of the web views' profile. Ok once the store is seen empty; not ok
    // when cookies are still there after the store's bounded wait.
    virtual QCoro::Task<Outcome> deleteAll() = 0;
    // The number of cookies the store holds now, as far as it has reported them.
    virtual int count() const = 0;
};

}  // namespace vennari::platform
