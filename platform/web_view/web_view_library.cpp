#include "platform/web_view/web_view_library.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <unistd.h>

#include "platform/process_stats/resident_pages.h"
#include "platform/web_view/quick_web_view_entry.h"
#include "platform/web_view/web_view.h"

namespace vennari::platform {
namespace {

constexpr const char* kLibraryFile = "libvennari_web_view.so";

struct Library {
    OpenQuickWebViewFn open = nullptr;
    QuickCookieStoreFn cookies = nullptr;
    std::string error;
};

template <class Fn>
Fn entry(void* handle, const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

// Opened once, at the first need; never closed (the web engine cannot be unloaded).
const Library& library() {
    static const Library opened = [] {
        Library found;
        // Beside the library that holds this code (the application library, in the runner's
        // data folder); else wherever the run path of the object holding this code leads (a
        // test executable's, which names the build's folder of the library).
        std::string folder;
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&openQuickWebView), &self) && self.dli_fname) {
            folder = self.dli_fname;
            folder.erase(folder.rfind('/') + 1);
        }
        void* handle = dlopen((folder + kLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            found.error = why ? why : std::string(kLibraryFile) + " could not be opened";
            handle = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                return found;
            found.error.clear();
        }
        found.open = entry<OpenQuickWebViewFn>(handle, kOpenQuickWebViewEntry);
        found.cookies = entry<QuickCookieStoreFn>(handle, kQuickCookieStoreEntry);
        if (!found.open || !found.cookies) {
            found = {};
            found.error = std::string(kLibraryFile) + " has no web view entry points";
        }
        return found;
    }();
    return opened;
}

// The files of the web engine and of this layer's library: the engine's library alone kept some
// 55 MB resident for the rest of a run after the first sign-in.
bool isWebEngineFile(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    for (const std::string_view prefix : {"libQt6WebEngine", "libQt6WebChannel",
                                          "libvennari_web_view.so", "qtwebengine_", "icudtl.dat"})
        if (name.starts_with(prefix))
            return true;
    return path.find("/qtwebengine_locales/") != std::string_view::npos;
}

// Long enough for the last page's process to end and the engine to finish with it; pages the
// engine's threads touch after the drop come back from the file.
constexpr auto kIdleBeforeDrop = std::chrono::seconds(10);

int openViews = 0;
unsigned closings = 0;

// The library cannot be closed, but once no web view is left its code and read-only data are
// not run: their pages are given back, and read from the file again if a page is shown later.
void viewClosed() {
    if (--openViews > 0 || !QCoreApplication::instance())
        return;
    const unsigned closing = ++closings;
    QTimer::singleShot(kIdleBeforeDrop, QCoreApplication::instance(), [closing] {
        if (openViews == 0 && closing == closings)
            dropResidentFilePages(isWebEngineFile);
    });
}

// Counts a web view as open from its making until it is disposed or destroyed.
class CountedWebView final : public WebView {
public:
    explicit CountedWebView(std::unique_ptr<WebView> view) : _view(std::move(view)) { ++openViews; }
    ~CountedWebView() override {
        _view.reset();
        close();
    }

    void setBackgroundColor(uint32_t argb) override { _view->setBackgroundColor(argb); }
    void setUserAgent(const std::string& userAgent) override { _view->setUserAgent(userAgent); }
    QCoro::Task<> runScript(std::string script) override {
        return _view->runScript(std::move(script));
    }
    QCoro::Task<bool> loadUrl(std::string url) override { return _view->loadUrl(std::move(url)); }
    QCoro::Task<bool> loadHtml(std::string html) override {
        return _view->loadHtml(std::move(html));
    }
    void setMessageListener(
        std::function<void(const std::string& text, bool isText)> listener) override {
        _view->setMessageListener(std::move(listener));
    }
    void goBack() override { _view->goBack(); }
    void setUrlListener(std::function<void(const std::string&)> listener) override {
        _view->setUrlListener(std::move(listener));
    }
    // Counted closed first: the view's disposal ends its pending loads, whose callers may
    // destroy this view.
    void dispose() override {
        close();
        _view->dispose();
    }

private:
    void close() {
        if (_open) {
            _open = false;
            viewClosed();
        }
    }

    std::unique_ptr<WebView> _view;
    bool _open = true;
};

QCoro::Task<CookieStore::Outcome> failedDeletion(std::string why) {
    co_return CookieStore::Outcome{false, "the web views cannot be opened: " + why};
}

// Stands for the library's store until the library is needed.
class DeferredCookieStore final : public CookieStore {
public:
    QCoro::Task<Outcome> deleteAll() override {
        if (CookieStore* store = real())
            return store->deleteAll();
        return failedDeletion(library().error);
    }
    int count() const override {
        const CookieStore* store = real();
        return store ? store->count() : 0;
    }

private:
    static CookieStore* real() {
        const auto cookies = library().cookies;
        return cookies ? cookies() : nullptr;
    }
};

}  // namespace

std::unique_ptr<WebView> openQuickWebView(QQuickItem* item) {
    const auto open = library().open;
    std::unique_ptr<WebView> view(open && item ? open(item) : nullptr);
    if (!view)
        return nullptr;
    return std::make_unique<CountedWebView>(std::move(view));
}

CookieStore& quickCookieStore() {
    static DeferredCookieStore store;
    return store;
}

std::string webViewLibraryError() {
    return library().error;
}

bool allowWebEngineAsRoot() {
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    // Read by the engine when it starts, which is at the first web view.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}

bool startWebEngineHelpersPerPage() {
    // The engine takes the setting's presence, whatever its value, as the sandbox switched off.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.split(' ').contains("--no-zygote"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-zygote").trimmed());
    return true;
}

}  // namespace vennari::platform
