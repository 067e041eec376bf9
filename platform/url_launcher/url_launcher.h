// Opening an address in the application that handles it (a web address in the default
// browser). UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vennari::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no application takes the address.
    virtual bool open(const std::string& url) = 0;
    // Opens the address and answers once, on the UI thread, perhaps later: false when no
    // application takes it, or the one that took it failed at once (a browser that cannot
    // start). By default, what open() says.
    virtual void openWatched(const std::string& url, std::function<void(bool taken)> answer) {
        answer(open(url));
    }
};

// The desktop's opener: the desktop services on Linux, the shell on Windows.
std::unique_ptr<UrlOpener> createUrlOpener();

}  // namespace vennari::platform
