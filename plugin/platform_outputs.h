// The platform back-end's outputs, for players made apart from the process-wide ones (tests,
// benchmarks). Defined in linux/ or windows/.
#pragma once

#include <memory>

namespace vennari_kit {

class ToneOutput;
class DtmfOutput;
class PingOutput;

std::unique_ptr<ToneOutput> makePlatformToneOutput();
std::unique_ptr<DtmfOutput> makePlatformDtmfOutput();
std::unique_ptr<PingOutput> makePlatformPingOutput();

}  // namespace vennari_kit
