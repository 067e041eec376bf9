// Any text as a peer's offer, answered the way the peer connection answers it, and as a text of
// our own: the rewriting neither crashes nor throws; webrtcbin is given only open audio sections,
// each sendrecv; the answer has a section for every section of the offer; the candidates go on
// whatever text they meet. The first byte picks the connection's state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/webrtc/sdp_wire.h"

using namespace vennari::webrtc;

namespace {

size_t openAudio(const SdpText& sdp) {
    size_t n = 0;
    for (const auto& section : sdp.media)
        n += section.kind() == "audio" && section.port() != 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t state = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const SdpText offer = SdpText::parse(text);

    wire::Incoming incoming;
    incoming.sections = state & 3;
    for (size_t k = 0; k < ((state >> 2) & 3); ++k)
        incoming.webrtcMids.push_back(k == 1 ? std::string() : std::to_string(k));
    if (state & 16)
        incoming.dtlsRole = state & 32 ? "active" : "passive";
    const wire::Read read = wire::fromWire(text, true, true, incoming);

    const SdpText given = SdpText::parse(read.text);
    if (given.media.size() != openAudio(offer) || read.directions.size() != given.media.size() ||
        read.rejected.size() + given.media.size() != offer.media.size() ||
        read.peer.size() > incoming.sections)
        std::abort();
    for (const auto& section : given.media)
        if (section.kind() != "audio" || section.direction() != "sendrecv")
            std::abort();

    wire::Outgoing outgoing;
    for (size_t k = 0; k < incoming.sections; ++k) {
        wire::Section section;
        section.sessionMid = k < incoming.webrtcMids.size() ? incoming.webrtcMids[k] : "";
        section.wanted = state & 64 ? "sendonly" : "sendrecv";
        if (k < read.peer.size()) {
            section.peerWritesMid = read.peer[k].writesMid.value_or(true);
            section.event = read.peer[k].event;
        }
        outgoing.sections.push_back(section);
    }
    outgoing.remoteDirections = read.directions;
    outgoing.dtlsRole = incoming.dtlsRole;
    outgoing.rejected = read.rejected;
    const std::string answer = wire::toWire(read.text, false, outgoing);
    if (SdpText::parse(answer).media.size() != offer.media.size())
        std::abort();

    // The same text as webrtcbin's offer and as ours given back, with candidates on it.
    const std::string ours = wire::toWire(text, true, outgoing);
    wire::fromWire(ours, false, true, incoming);
    const std::map<unsigned, std::vector<std::string>> candidates{
        {0, {"candidate:1 1 UDP 1 192.0.2.1 5000 typ host", "candidate:" + text.substr(0, 64)}}};
    wire::withCandidates(ours, candidates);
    wire::withCandidates(text, {});
    wire::pinSetup(wire::keepSetup(text, ours), "active");
    return 0;
}
