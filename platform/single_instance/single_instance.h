// One running instance per user. The first start becomes the instance; a later start hands its
// link (if any) to it, which brings its window forward, and then ends. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vennari::platform {

class InstanceGate {
public:
    enum class Claim {
        First,       // this process is the instance
        HandedOver,  // another instance runs and has taken the link: end with exit code 0
        Unreachable  // another instance holds the claim but does not answer: run on alone
    };
    // `link` empty: another start without a link, which only brings the instance forward.
    using ArrivalHandler = std::function<void(const std::string& link)>;

    virtual ~InstanceGate() = default;
    virtual Claim claim(const std::string& link) = 0;
    // Arrivals from later starts. Those that came before a handler was set wait for it, so a
    // start that arrives while this instance is still starting up is not lost.
    virtual void setArrivalHandler(ArrivalHandler handler) = 0;
};

// Linux: a lock file and a local socket in the user's runtime folder ($XDG_RUNTIME_DIR/<name>).
// `folder` overrides the runtime folder (tests). Needs a Qt event loop to receive arrivals.
std::unique_ptr<InstanceGate> createLocalInstanceGate(const std::string& name,
                                                      const std::string& folder = {});

}  // namespace vennari::platform
