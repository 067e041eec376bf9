// Links of the application's URL scheme between the runner and the application, over two method
// channels on the engine's messenger (a channel name has one handler, on one side):
//   "vennari/deep_links", application -> runner, "listen" (no argument): answered with the list
//       of links that are waiting (the one the process started with first, then any handed over
//       by later starts), oldest first;
//   "vennari/deep_links/events", runner -> application, "onLink" (one text): every link after
//       that answer.
// Links that arrive before the application listens wait in the runner, so a link handed over
// while the instance is still starting is not lost. Qt-free; main thread only.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registrar.h"

namespace vennari::platform {

inline constexpr const char* kDeepLinkChannel = "vennari/deep_links";
inline constexpr const char* kDeepLinkEventsChannel = "vennari/deep_links/events";
inline constexpr const char* kDeepLinkRegistrarName = "DeepLinksPlugin";
// Longest link accepted from another process; longer texts are dropped.
inline constexpr size_t kMaxDeepLinkBytes = 16 * 1024;

// True for a text whose scheme is `vennari` (any case), at most kMaxDeepLinkBytes long and free
// of control characters: the only texts the runner passes on as links.
bool isAppLink(const std::string& text);

// The runner's side: one per engine, owned by its registrar.
class DeepLinkPlugin final : public channels::Plugin {
public:
    DeepLinkPlugin(channels::BinaryMessenger* messenger, std::optional<std::string> startLink);
    ~DeepLinkPlugin() override;

    // A link handed over by another start (or any later source); texts that are not links of
    // the scheme are dropped. False when dropped.
    bool deliver(const std::string& link);
    bool listening() const { return _listening; }
    size_t waiting() const { return _waiting.size(); }

private:
    channels::MethodChannel _channel;
    channels::MethodChannel _events;
    std::deque<std::string> _waiting;
    bool _listening = false;
};

// Creates the plug-in on `registrar`'s messenger and hands it to the registrar, which owns it
// for the engine's lifetime. The start link is the process's first argument when it is a link.
DeepLinkPlugin* registerDeepLinkPlugin(VennariPluginRegistrar* registrar,
                                       std::optional<std::string> startLink);

// The application's side: the platform's deep-link delivery. Lives on the UI thread; must not
// outlive its messenger.
class DeepLinkReceiver {
public:
    using LinkHandler = std::function<void(const std::string& link)>;
    explicit DeepLinkReceiver(channels::BinaryMessenger* messenger);
    ~DeepLinkReceiver();
    DeepLinkReceiver(const DeepLinkReceiver&) = delete;
    DeepLinkReceiver& operator=(const DeepLinkReceiver&) = delete;

    // Starts delivery: `onLink` gets the waiting links in order, then every later one. `onError`
    // (optional) hears once when the runner answers nothing usable; links then stay away.
    // Listening twice is a programming error (std::logic_error).
    void listen(LinkHandler onLink, std::function<void(const std::string&)> onError = {});

private:
    struct Alive;
    channels::MethodChannel _channel;
    channels::MethodChannel _events;
    std::shared_ptr<Alive> _alive;
    bool _started = false;
};

// The first argument when it is a link of the scheme.
std::optional<std::string> startLinkFrom(int argc, char** argv);

}  // namespace vennari::platform
