/*
 * Carries application links between two ends over a pair of method channels. The plugin end queues
 * links until the other end calls "listen", hands over the queue as the reply, and from then on
 * pushes each new link as "onLink". The receiver end sets its "onLink" handler before it sends
 * "listen", so a link pushed right after the reply finds a handler.
 */
#include "platform/deep_links/deep_links.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vennari::platform {

using channels::EncodableList;
using channels::EncodableValue;

// Accepts the scheme in either case and needs something after it: "VENNARI:x" passes, while
// "vennari:" is exactly the scheme's 8 bytes and fails. Overlong text and control characters are
// refused as well.
bool isAppLink(const std::string& text) {
    static const std::string scheme = "vennari:";
    if (text.size() <= scheme.size() || text.size() > kMaxDeepLinkBytes)
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would count as below
        // 0x20 without this cast.
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

DeepLinkPlugin::DeepLinkPlugin(channels::BinaryMessenger* messenger,
                               std::optional<std::string> startLink)
    : _channel(messenger, kDeepLinkChannel), _events(messenger, kDeepLinkEventsChannel) {
    // A start link that fails the check is dropped silently; a good one waits for "listen" like a
    // link delivered early.
    if (startLink && isAppLink(*startLink))
        _waiting.push_back(std::move(*startLink));
    _channel.setMethodCallHandler(
        [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            if (call.method != "listen") {
                result->notImplemented();
                return;
            }
            // A second "listen" (a reloaded application) gets nothing twice: what was answered
            // before is gone from the queue.
            EncodableList links;
            for (auto& link : _waiting)
                links.emplace_back(std::move(link));
            _waiting.clear();
            // Never reset, so from here on deliver() sends at once and the queue stays empty.
            _listening = true;
            result->success(EncodableValue(std::move(links)));
        });
}

DeepLinkPlugin::~DeepLinkPlugin() {
    // The handler captures `this`, so it must not outlive the plugin.
    _channel.setMethodCallHandler({});
}

// True means that the link was well-formed and was queued or sent, not that the other end has
// handled it.
bool DeepLinkPlugin::deliver(const std::string& link) {
    if (!isAppLink(link))
        return false;
    if (!_listening) {
        _waiting.push_back(link);
        return true;
    }
    _events.invokeMethod("onLink", EncodableValue(link));
    return true;
}

DeepLinkPlugin* registerDeepLinkPlugin(VennariPluginRegistrar* registrar,
                                       std::optional<std::string> startLink) {
    auto* wrapper = channels::PluginRegistrarManager::instance().registrarFor(registrar);
    auto plugin = std::make_unique<DeepLinkPlugin>(wrapper->messenger(), std::move(startLink));
    // The registrar's wrapper takes ownership below, so the returned pointer is borrowed and valid
    // only while the wrapper keeps the plugin.
    auto* raw = plugin.get();
    wrapper->addPlugin(std::move(plugin));
    return raw;
}

// Replies may come after the receiver is gone; they check this first.
struct DeepLinkReceiver::Alive {
    LinkHandler onLink;
};

DeepLinkReceiver::DeepLinkReceiver(channels::BinaryMessenger* messenger)
    : _channel(messenger, kDeepLinkChannel),
      _events(messenger, kDeepLinkEventsChannel),
      _alive(std::make_shared<Alive>()) {}

DeepLinkReceiver::~DeepLinkReceiver() {
    // Clears the handler only if listen() set one.
    if (_started)
        _events.setMethodCallHandler({});
}

void DeepLinkReceiver::listen(LinkHandler onLink, std::function<void(const std::string&)> onError) {
    if (_started)
        throw std::logic_error("DeepLinkReceiver: listen called twice");
    _started = true;
    _alive->onLink = std::move(onLink);
    // The closures hold only a weak reference, so they do not prolong the receiver's life. Each
    // locks it while it runs, which keeps the handler alive even if a link makes its owner destroy
    // the receiver.
    std::weak_ptr<Alive> weak = _alive;
    _events.setMethodCallHandler(
        [weak](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            auto alive = weak.lock();
            const auto* link = call.arguments.getIf<std::string>();
            if (!alive || call.method != "onLink" || !link) {
                result->notImplemented();
                return;
            }
            // Answered before the handler runs, so the sender's reply does not wait for what the
            // handler does.
            result->success();
            alive->onLink(*link);
        });
    _channel.invokeMethod(
        "listen", {},
        [weak, onError = std::move(onError)](channels::Decoded<channels::MethodReply> reply) {
            auto alive = weak.lock();
            if (!alive)
                return;
            const EncodableList* links = nullptr;
            if (reply && reply.value->kind == channels::MethodReply::Kind::Success)
                links = reply.value->value.getIf<EncodableList>();
            // An undecodable reply, an error, a missing method and a value that is no list all end
            // here; only the first has its own error text to pass on.
            if (!links) {
                if (onError)
                    onError(reply ? "the runner delivers no links" : reply.error);
                return;
            }
            for (const auto& link : *links) {
                if (const auto* text = link.getIf<std::string>())
                    alive->onLink(*text);
            }
        });
}

std::optional<std::string> startLinkFrom(int argc, char** argv) {
    // Only the first argument is looked at, and one that is not an application link counts as
    // none.
    if (argc < 2 || !argv || !argv[1] || !isAppLink(argv[1]))
        return std::nullopt;
    return std::string(argv[1]);
}

}  // namespace vennari::platform
