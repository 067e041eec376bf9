// Line-level editing of session descriptions: what the peer-connection layer changes between the
// descriptions the media engine sees and the ones that go on the wire (directions, mids, the
// default address, candidates, the DTLS role). Deliberately small: it edits lines and never
// interprets more of a description than these edits need. Qt-free; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vennari::webrtc {

struct SdpSection {
    std::vector<std::string> lines;  // for a media section the first line is its m= line

    std::string kind() const;  // "audio", "video", ... ; empty for the session part
    // The value of the first "a=<name>:value" (or "a=<name>" → empty) line.
    std::optional<std::string> attribute(std::string_view name) const;
    std::vector<std::string> attributes(std::string_view name) const;
    void removeAttributes(std::string_view name);
    // Replaces the first "a=<name>..." line or appends one.
    void setAttribute(std::string_view name, std::optional<std::string_view> value);
    void appendLine(std::string line);

    // "sendrecv", "sendonly", "recvonly", "inactive"; sendrecv when none is written.
    std::string direction() const;
    void setDirection(std::string_view direction);
    int port() const;
    void setPort(int port);
    // Replaces the c= line of this section, or adds one after the m= line.
    void setConnectionAddress(std::string_view address);
};

struct SdpText {
    SdpSection session;
    std::vector<SdpSection> media;

    static SdpText parse(std::string_view text);
    std::string str() const;  // CRLF line ends
};

// An ICE candidate line ("candidate:..." with or without "a=") reduced to what the default
// address needs.
struct CandidateAddress {
    std::string address;
    int port = 0;
    int component = 0;
};
std::optional<CandidateAddress> parseCandidate(std::string_view candidate);

// The direction seen from the other side: sendonly <-> recvonly.
std::string reverseDirection(std::string_view direction);
// What both sides allow: the intersection of two directions written from the same side.
std::string intersectDirections(std::string_view a, std::string_view b);
bool directionSends(std::string_view direction);
bool directionReceives(std::string_view direction);

}  // namespace vennari::webrtc
