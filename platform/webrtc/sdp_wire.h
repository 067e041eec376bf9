// The rewriting between the descriptions webrtcbin writes and reads and the ones that go on the
// wire: directions (webrtcbin always sees sendrecv), mids (a session keeps its mids across
// transports; a peer that writes none gets none back), bundle groups, Opus's channel hints,
// RFC 4733 telephone events (named on the wire only), the DTLS role once negotiated and our
// transport's fingerprint, the candidates and default address, and the rejected sections of a
// remote offer. Pure text work on SdpText: Qt-free and GStreamer-free, any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webrtc/sdp_lines.h"

namespace vennari::webrtc {

// RFC 4733 telephone events at Opus's clock and at 8 kHz, as browsers offer them (many SIP
// phones know only the latter). webrtcbin neither offers nor sends them: they are added to our
// descriptions on the wire, taken out of every text webrtcbin sees, and sent by replacing the
// audio packets a tone lasts (GstSendRewriter).
constexpr int kTelephoneEventPt = 101;

struct EventFormat {
    int pt = kTelephoneEventPt;
    int rate = 48000;
    bool operator==(const EventFormat&) const = default;
};

namespace wire {

// The non-empty pieces of `text` between `sep`s.
std::vector<std::string> split(const std::string& text, char sep);

// Replaces mids in a=mid and a=group lines by `map`.
void mapMids(SdpText& sdp, const std::map<std::string, std::string>& map);
// Drops mids from a=group lines; a group left without any is dropped.
void dropFromGroups(SdpText& sdp, const std::vector<std::string>& mids);
// A mid for a section the peer gave none, unused by the description's other sections.
std::string freshMid(const SdpText& sdp, size_t index);
// The mids webrtcbin is to know for a remote offer's open audio sections, in order: the
// offer's own; for a section without one, the mid webrtcbin knew for it (`known`), else the
// session's (`sessionMids`), else a fresh one.
std::vector<std::string> offeredMids(const SdpText& offer, const std::vector<std::string>& known,
                                     const std::vector<std::string>& sessionMids);

// Takes Opus's stereo and sprop-stereo hints out of the section's Opus formats.
void dropOpusStereoHints(SdpSection& section);
// The payload types the section's m= line lists for `name` ("opus/48000/2" matches "opus"),
// with their clock rates.
std::vector<EventFormat> formatsNamed(const SdpSection& section, std::string_view name);
// The telephone events of a section that we can send: at Opus's clock when listed, else 8 kHz.
std::optional<EventFormat> telephoneEvent(const SdpSection& section);
// Takes one payload type out of a section: its m= line entry and its rtpmap, fmtp and rtcp-fb
// lines.
void removeFormat(SdpSection& section, int pt);
void addTelephoneEvent(SdpSection& section, int pt, int rate);
// A payload type the section does not use yet, 101 when free.
int freePayloadType(const SdpSection& section);

// A section of a remote offer that is not audio, as it is answered: rejected.
struct Rejected {
    size_t wireIndex;
    std::vector<std::string> lines;
};

// What the rewriting of our own text knows of one audio section (one transceiver), in order.
struct Section {
    std::string sessionMid;            // the mid the session gives it on the wire
    std::string wanted = "sendrecv";   // the direction we want for it
    bool peerWritesMid = true;         // false: the peer's texts name no mid, ours name none
    std::optional<EventFormat> event;  // the peer's telephone events, to answer with
};

struct Outgoing {
    std::vector<Section> sections;
    std::vector<std::string> remoteDirections;  // per audio section, as the peer wrote them
    std::optional<std::string> dtlsRole;        // ours once negotiated: "active" or "passive"
    std::vector<Rejected> rejected;             // of the remote offer being answered
    // "<hash> <value>" of our transport's own certificate, for every a=fingerprint: webrtcbin
    // names a certificate given to its transport by another digest than the handshake's.
    std::optional<std::string> fingerprint;
};

// webrtcbin's offer or answer as it goes on the wire (without candidates: withCandidates).
std::string toWire(const std::string& webrtcSdp, bool offer, const Outgoing& session);

struct Incoming {
    size_t sections = 0;                  // the transceivers
    std::vector<std::string> webrtcMids;  // per audio section, the mids webrtcbin knows
    std::optional<std::string> dtlsRole;  // ours once negotiated
};

// What a remote text says of one audio section.
struct PeerSection {
    std::optional<bool> writesMid;  // known where webrtcbin's mid for the section is
    std::optional<EventFormat> event;
    std::optional<int> opusPt;  // the first Opus format it lists
};

struct Read {
    std::string text;                     // for webrtcbin
    std::vector<std::string> directions;  // per audio section, as the text wrote them
    std::vector<Rejected> rejected;       // a remote offer's sections that are not audio
    std::vector<PeerSection> peer;        // a remote text's, per transceiver it reached
};

// A text from the wire (the peer's, or ours given back to setLocalDescription) as webrtcbin is
// to read it.
Read fromWire(const std::string& wireSdp, bool remote, bool offer, const Incoming& session);

// Our wire text with the candidates gathered so far (per mline, "candidate:..."; bundled ones
// on mline 0) in each audio section that has none, and the default address and port of the
// first component-1 candidate.
std::string withCandidates(const std::string& wireSdp,
                           const std::map<unsigned, std::vector<std::string>>& candidates);

// `given` with the setup attribute of `mine`'s section at the same place, where it has one.
std::string keepSetup(const std::string& given, const std::string& mine);
// `text` with the DTLS role `role` on every open audio section.
std::string pinSetup(const std::string& text, const std::string& role);

}  // namespace wire
}  // namespace vennari::webrtc
