/*
 * Rewrites session descriptions between the form webrtcbin works with and the form exchanged with
 * the peer. fromWire reduces a wire text to its live audio sections, renames their mids, takes out
 * the telephone events and reports what it removed or overwrote; toWire goes the other way and
 * puts mids, directions, events and rejected sections back from what the caller passes in.
 * Sections are paired by counting audio sections in order, so both sides must keep that order. The
 * functions keep nothing between calls. The remaining public functions are separate passes over a
 * text, for candidates and for the DTLS role.
 */
#include "platform/webrtc/sdp_wire.h"

#include <algorithm>
#include <cctype>

namespace vennari::webrtc::wire {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The payload types of the section's m= line.
std::vector<std::string> formats(const SdpSection& section) {
    // The first three words are the kind with its "m=", the port and the protocol: "m=audio 9
    // RTP/AVP 111 101" gives "111" and "101". A section without lines gives none.
    auto words = split(section.lines.empty() ? std::string() : section.lines.front(), ' ');
    return words.size() > 3 ? std::vector<std::string>(words.begin() + 3, words.end())
                            : std::vector<std::string>{};
}

}  // namespace

// Empty pieces are left out, so repeated or trailing separators do no harm: "a;;b;" gives "a" and
// "b". Callers rely on this when they index words.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(sep, i);
        if (j == std::string::npos)
            j = text.size();
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Replaces mids in a=mid and a=group lines by `map`.
void mapMids(SdpText& sdp, const std::map<std::string, std::string>& map) {
    if (map.empty())
        return;
    for (auto& line : sdp.session.lines) {
        if (!line.starts_with("a=group:"))
            continue;
        auto words = split(line, ' ');
        std::string out;
        // Word 0 is the "a=group:" part with its semantics and is not a mid. Every other word is
        // looked up once, in the names as they were, so a map that swaps "0" and "1" comes out
        // right.
        for (size_t i = 0; i < words.size(); ++i) {
            std::string w = words[i];
            if (i > 0)
                if (auto it = map.find(w); it != map.end())
                    w = it->second;
            out += (i ? " " : "") + w;
        }
        line = out;
    }
    for (auto& section : sdp.media) {
        auto mid = section.attribute("mid");
        if (!mid)
            continue;
        if (auto it = map.find(*mid); it != map.end())
            section.setAttribute("mid", it->second);
    }
}

// Drops mids from a=group lines; a group left without any is dropped.
void dropFromGroups(SdpText& sdp, const std::vector<std::string>& mids) {
    if (mids.empty())
        return;
    for (auto& line : sdp.session.lines) {
        if (!line.starts_with("a=group:"))
            continue;
        auto words = split(line, ' ');
        std::string out;
        for (size_t i = 0; i < words.size(); ++i) {
            if (i > 0 && std::find(mids.begin(), mids.end(), words[i]) != mids.end())
                continue;
            out += (out.empty() ? "" : " ") + words[i];
        }
        // Without a space only the "a=group:" word is left. Such a line is emptied here and erased
        // after the loop, so that the vector does not change while it is walked.
        line = out.find(' ') == std::string::npos ? std::string() : out;
    }
    std::erase(sdp.session.lines, std::string());
}

// A mid for a section the peer gave none, unused by the description's other sections.
std::string freshMid(const SdpText& sdp, size_t index) {
    // For index 2 this tries "2", then "2a", "2aa" and so on. It ends because the description has
    // a finite number of sections.
    for (std::string mid = std::to_string(index);; mid += "a") {
        bool taken = false;
        for (const auto& section : sdp.media)
            taken = taken || section.attribute("mid") == mid;
        if (!taken)
            return mid;
    }
}

// Gives one mid per live audio section of the offer, in order. `i` counts all sections, `k` only
// the live audio ones, and it is `k` that indexes `known` and `sessionMids`.
std::vector<std::string> offeredMids(const SdpText& offer, const std::vector<std::string>& known,
                                     const std::vector<std::string>& sessionMids) {
    std::vector<std::string> out;
    size_t k = 0;
    for (size_t i = 0; i < offer.media.size(); ++i) {
        const auto& section = offer.media[i];
        if (section.kind() != "audio" || section.port() == 0)
            continue;
        // A section without a mid keeps the one webrtcbin already knows for it.
        std::string mid = section.attribute("mid").value_or("");
        // An empty mid is treated like a missing one. The name in `known` comes first, then the
        // session's, and a fresh one is made from the section's place in the offer only when both
        // are missing or empty.
        if (mid.empty())
            mid = k < known.size() && !known[k].empty()               ? known[k]
                  : k < sessionMids.size() && !sessionMids[k].empty() ? sessionMids[k]
                                                                      : freshMid(offer, i);
        out.push_back(mid);
        ++k;
    }
    return out;
}

// webrtcbin matches a re-offer's formats against the caps it negotiated before, fmtp fields
// included, and rejects the whole section when Opus's channel hints differ (a SIP peer's
// "stereo=1;sprop-stereo=1" against our mono encoder's "sprop-stereo=0"): the call would lose
// its audio on the peer's hold. The hints say how many channels a side prefers, not which codec
// it speaks (RFC 7587), and either count decodes, so webrtcbin gets the remote Opus formats
// without them.
void dropOpusStereoHints(SdpSection& section) {
    // An fmtp line carries only a payload type, so the rtpmap lines are read first to learn which
    // numbers mean Opus. There may be several, and the name is compared in lower case.
    std::vector<std::string> opus;
    for (const auto& map : section.attributes("rtpmap")) {  // "111 opus/48000/2"
        const auto words = split(map, ' ');
        if (words.size() < 2)
            continue;
        std::string name = words[1].substr(0, words[1].find('/'));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (name == "opus")
            opus.push_back(words[0]);
    }
    for (auto& line : section.lines) {
        const size_t space = line.find(' ');
        // The prefix is tested first: "a=fmtp:" has 7 characters and no space, so any space found
        // lies at 7 or later and `space - 7` cannot wrap.
        if (!line.starts_with("a=fmtp:") || space == std::string::npos ||
            std::find(opus.begin(), opus.end(), line.substr(7, space - 7)) == opus.end())
            continue;
        std::string kept;
        for (const auto& parameter : split(line.substr(space + 1), ';')) {
            const size_t start = parameter.find_first_not_of(' ');
            if (start == std::string::npos)
                continue;
            // For a parameter without "=", find gives npos; the count is then huge and substr
            // stops at the end, which makes the whole parameter the name.
            const std::string name = parameter.substr(start, parameter.find('=') - start);
            if (name == "stereo" || name == "sprop-stereo")
                continue;
            kept += (kept.empty() ? "" : ";") + parameter.substr(start);
        }
        // "a=fmtp:111 minptime=10; stereo=1;useinbandfec=1" becomes "a=fmtp:111
        // minptime=10;useinbandfec=1". When only hints were there, the whole line goes rather than
        // leaving an fmtp without parameters.
        line = kept.empty() ? std::string() : line.substr(0, space + 1) + kept;
    }
    std::erase(section.lines, std::string());
}

// The payload types the section's m= line lists for `name` ("opus/48000/2" matches "opus"),
// with their clock rates.
std::vector<EventFormat> formatsNamed(const SdpSection& section, std::string_view name) {
    std::vector<EventFormat> out;
    const auto listed = formats(section);
    for (const auto& map : section.attributes("rtpmap")) {  // "101 telephone-event/48000"
        const auto words = split(map, ' ');
        // An rtpmap whose number is not on the m= line describes a format that is not on offer,
        // and is passed over.
        if (words.size() < 2 || std::find(listed.begin(), listed.end(), words[0]) == listed.end())
            continue;
        const auto parts = split(lower(words[1]), '/');
        const auto& pt = words[0];
        // `name` must be in lower case, as the encoding is lowered before the comparison. The
        // length and digit tests come before stoi, which would throw on text or on a number too
        // large; payload types have 7 bits, hence the limit of 128.
        if (parts.size() < 2 || parts[0] != name || pt.size() > 3 ||
            !std::all_of(pt.begin(), pt.end(), ::isdigit) || std::stoi(pt) >= 128 ||
            parts[1].size() > 6 || !std::all_of(parts[1].begin(), parts[1].end(), ::isdigit))
            continue;
        out.push_back({std::stoi(pt), std::stoi(parts[1])});
    }
    return out;
}

// The telephone events of a section that we can send: at Opus's clock when listed, else 8 kHz.
std::optional<EventFormat> telephoneEvent(const SdpSection& section) {
    std::optional<EventFormat> out;
    // 48000 replaces 8000 whichever comes first, and of two entries with the same rate the first
    // stays. Other rates are ignored, so a section with only 16000 gives nothing.
    for (const auto& f : formatsNamed(section, "telephone-event"))
        if ((f.rate == 48000 || f.rate == 8000) && (!out || f.rate > out->rate))
            out = f;
    return out;
}

// Takes one payload type out of a section: its m= line entry and its rtpmap, fmtp and rtcp-fb
// lines.
void removeFormat(SdpSection& section, int pt) {
    // The section must have its m= line, since front() is used unchecked.
    const std::string id = std::to_string(pt);
    auto words = split(section.lines.front(), ' ');
    std::string m;
    for (size_t i = 0; i < words.size(); ++i)
        if (i < 3 || words[i] != id)
            m += (m.empty() ? "" : " ") + words[i];
    section.lines.front() = m;
    std::erase_if(section.lines, [&](const std::string& line) {
        for (const char* name : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"})
            if (line.starts_with(std::string(name) + id + " "))
                return true;
        return false;
    });
}

void addTelephoneEvent(SdpSection& section, int pt, int rate) {
    const std::string id = std::to_string(pt);
    // The new type goes to the end of the m= line, which lists formats by preference, so it does
    // not displace the audio codec.
    section.lines.front() += " " + id;
    // After the last format line, where readers look for it.
    size_t at = section.lines.size();
    for (size_t i = 1; i < section.lines.size(); ++i)
        if (section.lines[i].starts_with("a=rtpmap:") || section.lines[i].starts_with("a=fmtp:"))
            at = i + 1;
    section.lines.insert(
        section.lines.begin() + static_cast<long>(at),
        {"a=rtpmap:" + id + " telephone-event/" + std::to_string(rate), "a=fmtp:" + id + " 0-15"});
}

// A payload type the section does not use yet, 101 when free.
int freePayloadType(const SdpSection& section) {
    // Looks only at the m= line. The search runs upwards from kTelephoneEventPt to 127 and then
    // through what lies below it from 96, the range for dynamic payload types.
    const auto used = formats(section);
    for (int pt = kTelephoneEventPt; pt < 128; ++pt)
        if (std::find(used.begin(), used.end(), std::to_string(pt)) == used.end())
            return pt;
    for (int pt = 96; pt < kTelephoneEventPt; ++pt)
        if (std::find(used.begin(), used.end(), std::to_string(pt)) == used.end())
            return pt;
    return kTelephoneEventPt;
}

// Turns webrtcbin's own description into the text for the peer. The audio sections are edited
// first, while their count still matches `session.sections`; group lines follow once all the mids
// are known, and rejected sections go in last.
std::string toWire(const std::string& webrtcSdp, bool offer, const Outgoing& session) {
    SdpText sdp = SdpText::parse(webrtcSdp);
    std::map<std::string, std::string> mids;
    std::vector<std::string> unnamed;
    size_t k = 0;
    for (auto& section : sdp.media) {
        if (section.kind() != "audio" || k >= session.sections.size())
            continue;
        const auto& t = session.sections[k];
        // A peer that wrote no mid gets none back. Both names the section may have in a group line
        // are noted, so that no group names a mid which no section carries.
        if (!t.peerWritesMid) {
            if (auto mid = section.attribute("mid")) {
                unnamed.push_back(*mid);
                unnamed.push_back(t.sessionMid);
            }
            section.removeAttributes("mid");
        }
        // The attribute is read again on purpose: for a section that has just lost its mid nothing
        // is found, and no renaming is noted.
        if (auto mid = section.attribute("mid");
            mid && !t.sessionMid.empty() && *mid != t.sessionMid)
            mids[*mid] = t.sessionMid;
        std::string d = t.wanted;
        // An answer may not go beyond what the offer allows, seen from our side. If we want
        // sendrecv and the peer offered sendonly, that reverses to recvonly and the answer says
        // recvonly. A missing remote direction sets no limit.
        if (!offer)
            d = intersectDirections(d, reverseDirection(k < session.remoteDirections.size()
                                                            ? session.remoteDirections[k]
                                                            : "sendrecv"));
        section.setDirection(d);
        if (session.dtlsRole)
            section.setAttribute("setup", *session.dtlsRole);
        if (offer && section.port() != 0) {
            // The first event is on the m= line before the second number is looked for, so the two
            // differ: 101 and 102 when both are free.
            addTelephoneEvent(section, freePayloadType(section), 48000);
            addTelephoneEvent(section, freePayloadType(section), 8000);
        } else if (!offer && t.event && section.port() != 0) {
            addTelephoneEvent(section, t.event->pt, t.event->rate);
        }
        ++k;
    }
    mapMids(sdp, mids);
    dropFromGroups(sdp, unnamed);
    if (session.fingerprint) {
        // Replaced only where a fingerprint already stands, at session or section level, so no
        // line is added to a place that had none.
        if (sdp.session.attribute("fingerprint"))
            sdp.session.setAttribute("fingerprint", *session.fingerprint);
        for (auto& section : sdp.media)
            if (section.attribute("fingerprint"))
                section.setAttribute("fingerprint", *session.fingerprint);
    }
    // An answer needs a section for each one offered, in the same order. With audio, video, audio
    // offered, the text has two sections and the rejected video goes back in at index 1. fromWire
    // lists rejections by rising index, so each insertion finds the earlier ones in place; an
    // index past the end is held to the end.
    if (!offer) {
        for (const auto& rejected : session.rejected) {
            SdpSection placeholder{rejected.lines};
            size_t at = std::min(rejected.wireIndex, sdp.media.size());
            sdp.media.insert(sdp.media.begin() + static_cast<long>(at), placeholder);
        }
    }
    return sdp.str();
}

// Turns a wire text, the peer's when `remote` is set and our own otherwise, into one for
// webrtcbin. `i` is a section's place on the wire, which rejections need; `k` counts the live
// audio sections, which index the session's lists.
Read fromWire(const std::string& wireSdp, bool remote, bool offer, const Incoming& session) {
    SdpText sdp = SdpText::parse(wireSdp);
    Read out;
    std::map<std::string, std::string> mids;
    std::vector<std::string> dropped;
    std::vector<SdpSection> kept;
    std::vector<std::pair<size_t, std::string>> named;  // kept section, mid webrtcbin knows
    size_t k = 0;
    for (size_t i = 0; i < sdp.media.size(); ++i) {
        auto& section = sdp.media[i];
        if (section.kind() != "audio" || section.port() == 0) {
            if (auto mid = section.attribute("mid"))
                dropped.push_back(*mid);
            if (remote && offer) {
                // Answered rejected: port 0, same media and first format, inactive.
                std::string m = section.lines.front();
                // With "m=" cut off the words are kind, port, protocol and formats: "m=video 5004
                // RTP/AVP 96 97" is answered with "m=video 0 RTP/AVP 96". The fallbacks fill in
                // for an m= line that is too short.
                auto words = split(m.substr(2), ' ');
                std::string line =
                    "m=" + (words.size() > 0 ? words[0] : std::string("video")) + " 0 " +
                    (words.size() > 2 ? words[2] : std::string("UDP/TLS/RTP/SAVPF")) + " " +
                    (words.size() > 3 ? words[3] : std::string("0"));
                std::vector<std::string> lines{line, "c=IN IP4 0.0.0.0"};
                if (auto mid = section.attribute("mid"))
                    lines.push_back("a=mid:" + *mid);
                lines.push_back("a=inactive");
                out.rejected.push_back({i, lines});
            }
            continue;
        }
        // Must be read before the section is set to sendrecv below, as the written direction is
        // then lost from the text. One entry is added per live audio section, also for those
        // beyond `session.sections`, which get no entry in `out.peer`.
        out.directions.push_back(section.direction());
        PeerSection peer;
        if (k < session.sections && k < session.webrtcMids.size()) {
            auto mid = section.attribute("mid");
            if (mid && *mid != session.webrtcMids[k])
                mids[*mid] = session.webrtcMids[k];
            if (remote) {
                peer.writesMid = mid.has_value();
                // kept.size() is the index this section will have once it is pushed at the end of
                // the turn.
                if (!mid && !session.webrtcMids[k].empty())
                    named.emplace_back(kept.size(), session.webrtcMids[k]);
            }
        }
        section.setDirection("sendrecv");
        if (remote && k < session.sections) {
            // The event and the Opus type are read before the telephone events are removed, or
            // there would be nothing left to report.
            peer.event = telephoneEvent(section);
            const auto opus = formatsNamed(section, "opus");
            peer.opusPt = opus.empty() ? std::nullopt : std::optional<int>(opus.front().pt);
            out.peer.push_back(peer);
        }
        // All telephone events go, also at rates telephoneEvent passes over. The loop walks a list
        // of its own, so the section can be edited meanwhile.
        for (const auto& f : formatsNamed(section, "telephone-event"))
            removeFormat(section, f.pt);
        if (remote) {
            dropOpusStereoHints(section);
            // Once the DTLS roles are negotiated they stay (a re-offer does not start a new
            // association), whatever a relay's re-offer says: webrtcbin refuses a pair of texts
            // whose roles do not complement each other ("Cannot intersect ...").
            if (session.dtlsRole)
                section.setAttribute("setup", *session.dtlsRole == "active" ? "passive" : "active");
        } else {
            section.removeAttributes("candidate");
            section.removeAttributes("end-of-candidates");
        }
        kept.push_back(section);
        ++k;
    }
    sdp.media = kept;
    // Dropping comes before renaming, because `dropped` holds wire names. If a dropped video was
    // "0" and the audio "1" is renamed to "0", the other order would take the audio out of its
    // group.
    dropFromGroups(sdp, dropped);
    mapMids(sdp, mids);
    if (!named.empty()) {
        // Set only after mapMids, which could otherwise rename a mid that is already webrtcbin's.
        // The new mids are then on the sections when the group line is built from them.
        for (const auto& [index, mid] : named)
            sdp.media[index].setAttribute("mid", mid);
        // One transport for all, as webrtcbin was built for (max-bundle).
        bool grouped = false;
        for (const auto& line : sdp.session.lines)
            grouped = grouped || line.starts_with("a=group:BUNDLE");
        if (!grouped) {
            std::string group = "a=group:BUNDLE";
            for (const auto& section : sdp.media)
                if (auto mid = section.attribute("mid"))
                    group += " " + *mid;
            sdp.session.appendLine(group);
        }
    }
    out.text = sdp.str();
    return out;
}

// Writes candidates into a wire text and takes each section's default address from them. The map's
// key is the section's place among the live audio sections, and its entries start with
// "candidate:", without "a=". Sections that are not audio or have port 0 are neither changed nor
// counted.
std::string withCandidates(const std::string& wireSdp,
                           const std::map<unsigned, std::vector<std::string>>& candidates) {
    SdpText sdp = SdpText::parse(wireSdp);
    size_t k = 0;
    std::optional<CandidateAddress> first;
    for (auto& section : sdp.media) {
        if (section.kind() != "audio" || section.port() == 0)
            continue;
        // A section that already has candidates keeps them as they are, so a second pass does not
        // write them twice.
        if (section.attributes("candidate").empty()) {
            auto it = candidates.find(static_cast<unsigned>(k));
            if (it == candidates.end())
                it = candidates.find(0);  // bundled on the first
            if (it != candidates.end())
                for (const auto& c : it->second)
                    section.appendLine("a=" + c);
        }
        std::optional<CandidateAddress> address;
        for (const auto& c : section.attributes("candidate")) {
            // The attribute's value has lost its name, which parseCandidate requires. The first
            // candidate of component 1, the RTP one, gives the default address, so the order of
            // the candidates matters. Without one the section keeps its address and port.
            auto parsed = parseCandidate("candidate:" + c);
            if (parsed && parsed->component == 1) {
                address = parsed;
                break;
            }
        }
        if (address) {
            section.setConnectionAddress(address->address);
            section.setPort(address->port);
            if (!first)
                first = address;
        }
        ++k;
    }
    if (first) {
        // The session's own c= line follows the first section that got an address; none is added
        // if there was none.
        for (auto& line : sdp.session.lines)
            if (line.starts_with("c="))
                line =
                    "c=IN " +
                    std::string(first->address.find(':') != std::string::npos ? "IP6 " : "IP4 ") +
                    first->address;
    }
    return sdp.str();
}

// Copies the DTLS role of each section in `mine` to the section at the same index in `given`.
// Sections are paired by position whatever their kind; those without a partner, or whose partner
// has no role, keep what they had.
std::string keepSetup(const std::string& given, const std::string& mine) {
    SdpText ours = SdpText::parse(mine);
    SdpText out = SdpText::parse(given);
    for (size_t i = 0; i < out.media.size() && i < ours.media.size(); ++i)
        if (auto setup = ours.media[i].attribute("setup"))
            out.media[i].setAttribute("setup", *setup);
    return out.str();
}

// Writes the same role into every live audio section, replacing one that is there or adding it.
// Other and rejected sections are left alone, as no media runs on them.
std::string pinSetup(const std::string& text, const std::string& role) {
    SdpText out = SdpText::parse(text);
    for (auto& section : out.media)
        if (section.kind() == "audio" && section.port() != 0)
            section.setAttribute("setup", role);
    return out.str();
}

}  // namespace vennari::webrtc::wire
