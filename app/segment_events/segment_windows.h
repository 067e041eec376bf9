// SegmentWindows: the analytics transport. Builds the JSON bodies of the "track", "screen" and
// "identify" calls of the vendor's HTTP Tracking API, with a context block describing the
// application, the machine and its network address, and posts each once: no retry, no queue.
//
// Process-wide singleton, created on first use; UI thread only. The machine details are read
// on a worker right after creation; calls made before they arrive carry nulls.
#pragma once

#include <QNetworkAccessManager>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "app/core/state/liveness.h"
#include "platform/device_info/device_info.h"
#include "platform/network_interfaces/network_interfaces.h"

namespace vennari {

class SegmentWindows {
public:
    struct Config {
        std::string writeKey;
        QUrl apiHost;  // ends with "/"; the paths "v1/track" and so on are resolved against it
    };
    // Where the machine details come from; each may throw.
    struct Environment {
        std::function<std::vector<platform::NetworkInterface>()> networkInterfaces;
        std::function<platform::DeviceInfo()> deviceInfo;
        std::function<platform::PackageInfo()> packageInfo;
        // Physical pixels of the application's first view.
        std::function<std::pair<double, double>()> screenSize;
        std::function<std::string()> locale;
        std::function<std::string()> timeZone;
    };

    static SegmentWindows& getInstance();
    static void setInstanceForTesting(std::unique_ptr<SegmentWindows> instance);
    // The build's write key and API host.
    static Config buildConfig();

    SegmentWindows(Config config, Environment environment);
    ~SegmentWindows();

    // Each completes with true when the answer's status is 200.
    QCoro::Task<bool> track(std::string userId, std::string event,
                            nlohmann::ordered_json properties);
    QCoro::Task<bool> screen(std::string userId, std::string name);
    QCoro::Task<bool> identify(std::string userId, nlohmann::ordered_json traits);

    nlohmann::ordered_json trackBody(const std::string& userId, const std::string& event,
                                     const nlohmann::ordered_json& properties) const;
    nlohmann::ordered_json screenBody(const std::string& userId, const std::string& name) const;
    nlohmann::ordered_json identifyBody(const std::string& userId,
                                        const nlohmann::ordered_json& traits) const;

    // True once the network address and machine details have been looked up (found or not).
    bool machineDetailsRead() const { return _detailsRead; }

private:
    void readMachineDetails();
    nlohmann::ordered_json context(const std::string& userId,
                                   const nlohmann::ordered_json& source) const;
    // Posts the body `makeBody` gives; a body it cannot make, or a failed post, is printed after
    // `failurePrefix`.
    QCoro::Task<bool> post(std::string path, std::function<nlohmann::ordered_json()> makeBody,
                           std::string failurePrefix);

    Config _config;
    Environment _environment;
    std::optional<std::string> _ip;
    std::optional<platform::DeviceInfo> _device;
    std::optional<platform::PackageInfo> _package;
    bool _detailsRead = false;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

// An event property that may be absent: the text, or null.
inline nlohmann::ordered_json orNull(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace vennari
