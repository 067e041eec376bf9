#include "app/managers/network_util.h"

#include <algorithm>

#include "app/managers/dns_await.h"
#include "platform/connectivity/dns_lookup.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

ProbeSettings& settingsSlot() {
    static ProbeSettings settings{VENNARI_PROBE_HOST, VENNARI_PROBE_DNS_SERVER};
    return settings;
}

// One resolver for the one-shot checks, rebuilt when the settings change; a check keeps the one
// it started with alive until it answers.
std::shared_ptr<platform::DnsLookup>& lookupSlot() {
    static std::shared_ptr<platform::DnsLookup> lookup;
    return lookup;
}

}  // namespace

const ProbeSettings& NetworkUtil::probeSettings() {
    return settingsSlot();
}

void NetworkUtil::setProbeSettings(ProbeSettings settings) {
    settingsSlot() = std::move(settings);
    lookupSlot().reset();
}

std::unique_ptr<platform::DnsLookup> NetworkUtil::makeProbeLookup() {
    return platform::makeDnsLookup(settingsSlot().dnsServer);
}

QCoro::Task<bool> NetworkUtil::hasNetwork() {
    try {
        auto& slot = lookupSlot();
        if (!slot)
            slot = makeProbeLookup();
        std::shared_ptr<platform::DnsLookup> lookup = slot;
        const auto answer = co_await lookupHost(*lookup, settingsSlot().host, 3s);
        co_return !answer.addresses.empty() && !answer.addresses.front().empty();
    } catch (const std::exception&) {
        co_return false;  // a server setting that is not an address
    }
}

}  // namespace vennari
