#include "platform/web_view/web_view_library.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <dlfcn.h>
#include <unistd.h>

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
    return std::unique_ptr<WebView>(open && item ? open(item) : nullptr);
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
