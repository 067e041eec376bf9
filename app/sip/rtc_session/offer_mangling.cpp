/*
 * Parses an SDP text into an ordered JSON tree, edits the tree and writes it back as text.
 * mangleOffer first reduces the BUNDLE groups to the primary mids, then picks one direction
 * rewrite from the four combinations of the hold flags. ensureSendRecvForReconnection goes through
 * mangleOffer when either side holds, and otherwise edits only the first audio section. The tree
 * is local to each call, so nothing carries over from one offer to the next.
 */
#include "app/sip/rtc_session/offer_mangling.h"

#include "app/sip/sdp_transform/src/parser.h"
#include "app/sip/sdp_transform/src/writer.h"

namespace vennari::sip {
namespace {

using Json = nlohmann::ordered_json;

// A map value as a log line shows it: text as is, numbers in decimal, absent as "null".
std::string shown(const Json& map, const char* key) {
    // The lookup uses find because operator[] on a const object requires the key to exist. Strings
    // are returned before dump, which would put quotes round them; a numeric mid of 0 comes out as
    // 0.
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return "null";
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

bool isAudioOrVideo(const Json& section) {
    const auto it = section.find("type");
    return it != section.end() && (*it == "audio" || *it == "video");
}

bool isType(const Json& section, const char* type) {
    const auto it = section.find("type");
    return it != section.end() && *it == type;
}

bool disabledPort(const Json& section) {
    // Port zero marks a stream as disabled in SDP. The value is compared both as a number and as
    // text, so the test does not depend on how the parser stored it.
    const auto it = section.find("port");
    return it != section.end() && (*it == 0 || *it == "0");
}

// The direction, "sendrecv" when the section has none.
std::string directionOf(const Json& section) {
    // SDP treats a missing direction as sendrecv, so callers can compare the result directly. Use
    // hasDirection where absent and explicit must be told apart.
    const auto it = section.find("direction");
    if (it == section.end() || it->is_null()) return "sendrecv";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

bool hasDirection(const Json& section) {
    const auto it = section.find("direction");
    return it != section.end() && !it->is_null();
}

// The media list as the parser always provides it.
Json& mediaOf(Json& session) {
    // operator[] adds the key when it is missing, and a value of another kind becomes an empty
    // list, so the loops see no sections. Adding a key can move the values of an ordered_json
    // object, so take no references into the session before this call.
    Json& media = session["media"];
    if (!media.is_array()) media = Json::array();
    return media;
}

const char* flag(bool b) { return b ? "true" : "false"; }

void mangleNotOnHold(Json& media, const DebugLog& debug) {
    debug("mangleOffer() | NOT IN HOLD STATE - ensuring sendrecv for ALL audio/video streams");
    for (Json& section : media) {
        if (!isAudioOrVideo(section)) {
            debug("mangleOffer() | skipping non-hold media type: " + shown(section, "type"));
            continue;
        }
        if (disabledPort(section)) {
            debug("mangleOffer() | skipping mid=" + shown(section, "mid") +
                  " with port=" + shown(section, "port") + " (inactive port)");
            continue;
        }
        // A section without a direction reads as sendrecv here and stays without the attribute,
        // which means the same in SDP.
        const std::string direction = directionOf(section);
        if (direction == "recvonly" || direction == "sendonly" || direction == "inactive") {
            debug("mangleOffer() | FIXING direction from " + direction + " to sendrecv for mid:" +
                  shown(section, "mid"));
            section["direction"] = "sendrecv";
        } else {
            debug("mangleOffer() | mid=" + shown(section, "mid") +
                  " already has direction=" + direction + ", no change needed");
        }
    }
    for (const Json& section : media) {
        debug("mangleOffer() | OUTPUT media mid=" + shown(section, "mid") +
              " type=" + shown(section, "type") + " direction=" + shown(section, "direction"));
    }
}

// One hold branch: the new direction for "sendrecv" (or none) and for "recvonly"; others stay.
void mangleOnHold(Json& media, const char* fromSendRecv, const char* fromRecvOnly) {
    for (Json& section : media) {
        if (!isAudioOrVideo(section)) continue;
        // The direction is copied before the write and the tests are chained, so a section is
        // mapped once. With recvonly and inactive as arguments, sendrecv ends as recvonly and does
        // not fall through to inactive.
        const std::string direction = directionOf(section);
        if (direction == "sendrecv")
            section["direction"] = fromSendRecv;
        else if (direction == "recvonly")
            section["direction"] = fromRecvOnly;
    }
}

}  // namespace

void fixBundleGroups(Json& session, const DebugLog& debug) {
    const auto groupsIt = session.find("groups");
    if (groupsIt == session.end() || !groupsIt->is_array()) return;
    // Groups of other kinds are collected in their order and survive; the session itself is not
    // changed until the replacement at the end, so an early return leaves it as it was.
    Json others = Json::array();
    bool anyBundle = false;
    for (const Json& group : *groupsIt) {
        const bool bundle = group.is_object() && group.contains("type") && group["type"] == "BUNDLE";
        if (bundle)
            anyBundle = true;
        else
            others.push_back(group);
    }
    if (!anyBundle) return;

    std::string audioMid, videoMid;
    bool haveAudio = false, haveVideo = false;
    std::vector<std::string> mids;
    const auto mediaIt = session.find("media");
    if (mediaIt == session.end() || !mediaIt->is_array()) return;
    // The first audio and the first video section with a mid win, in media order. Sections audio
    // 0, video 1, video 2 under a group "0 1 2" give "0 1". A section without a mid does not use
    // up its slot.
    for (const Json& section : *mediaIt) {
        const auto mid = section.find("mid");
        if (mid == section.end() || mid->is_null()) continue;
        const std::string text = mid->is_string() ? mid->get<std::string>() : mid->dump();
        if (!haveAudio && isType(section, "audio")) {
            haveAudio = true;
            mids.push_back(text);
        } else if (!haveVideo && isType(section, "video")) {
            haveVideo = true;
            mids.push_back(text);
        }
    }
    if (mids.empty()) return;

    std::string joined, listed;
    for (std::size_t i = 0; i < mids.size(); ++i) {
        joined += (i ? " " : "") + mids[i];
        listed += (i ? ", " : "") + mids[i];
    }
    // The nested braces build an object, not an array, because each inner pair starts with a
    // string.
    others.push_back(Json{{"type", "BUNDLE"}, {"mids", joined}});
    *groupsIt = std::move(others);
    debug("Fixed BUNDLE groups, now using mids: " + listed);
}

std::optional<std::string> mangleOffer(const std::optional<std::string>& sdp, HoldState hold,
                                       const DebugLog& debug, bool hasRestartIce) {
    if (!sdp) return std::nullopt;
    debug(std::string("mangleOffer() | ENTRY - localHold=") + flag(hold.localHold) +
          ", remoteHold=" + flag(hold.remoteHold) + ", hasRestartIce=" + flag(hasRestartIce));
    Json session = sdp_transform::parse(*sdp, debug);
    // This reference stays valid across fixBundleGroups, which replaces the value of an existing
    // key and adds none.
    Json& media = mediaOf(session);
    for (const Json& section : media) {
        debug("mangleOffer() | INPUT media mid=" + shown(section, "mid") +
              " type=" + shown(section, "type") + " direction=" + shown(section, "direction") +
              " port=" + shown(section, "port"));
    }
    fixBundleGroups(session, debug);

    // Nobody on hold forces sendrecv, both on hold forces inactive, and a single hold narrows the
    // direction the section already has.
    if (!hold.localHold && !hold.remoteHold) {
        mangleNotOnHold(media, debug);
    } else if (hold.localHold && !hold.remoteHold) {
        debug("mangleOffer() | me on hold, mangling offer");
        mangleOnHold(media, "sendonly", "inactive");
    } else if (hold.localHold && hold.remoteHold) {
        debug("mangleOffer() | both on hold, mangling offer");
        for (Json& section : media)
            if (isAudioOrVideo(section)) section["direction"] = "inactive";
    } else {
        debug("mangleOffer() | remote on hold, mangling offer");
        mangleOnHold(media, "recvonly", "inactive");
    }
    return sdp_transform::write(session);
}

std::optional<std::string> ensureSendRecvForReconnection(const std::optional<std::string>& sdp,
                                                         HoldState hold, const DebugLog& debug) {
    if (!sdp) return std::nullopt;
    // A held call must not be reopened by a reconnection, so the hold rules decide the directions
    // instead.
    if (hold.localHold || hold.remoteHold) return mangleOffer(sdp, hold, debug, true);
    Json session = sdp_transform::parse(*sdp, debug);
    fixBundleGroups(session, debug);
    for (Json& section : mediaOf(session)) {
        if (!isType(section, "audio")) continue;
        // A disabled port or a missing direction leaves the section alone, and the loop still ends
        // there: a second audio section is not taken as a substitute.
        if (!disabledPort(section) && hasDirection(section)) {
            const std::string direction = directionOf(section);
            if (direction == "recvonly" || direction == "sendonly" || direction == "inactive") {
                debug("_ensureSendRecvForReconnection: Changing primary audio direction from " +
                      direction + " to sendrecv");
                section["direction"] = "sendrecv";
            } else if (direction != "sendrecv") {
                debug("_ensureSendRecvForReconnection: Setting primary audio direction to "
                      "sendrecv (was: " + direction + ")");
                section["direction"] = "sendrecv";
            }
        }
        break;  // only the primary audio section
    }
    return sdp_transform::write(session);
}

}  // namespace vennari::sip
