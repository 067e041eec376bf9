/*
 * Works on an SDP parsed into a Value tree: the BUNDLE groups are repaired first, then the media
 * directions are set, then the tree is written back to text. The hold flags select the direction
 * rule in mangleOffer, while ensureSendRecvForReconnection applies its own narrower rule to the
 * first audio section when nobody holds. Sections are changed in place through references into the
 * session, so that local Value must outlive the loops over it. Progress is reported only through
 * the debug callback passed in.
 */
#include "app/sip/rtc_session/offer_mangling/offer_mangling.h"

#include <vector>

#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"

namespace vennari::sip {
namespace {

using sdp_transform::List;
using sdp_transform::Value;

// A map value as a log line shows it: text as is, numbers in decimal, absent as "null".
std::string shown(const Value& map, const char* key) {
    // A missing key is expected to read as a null Value, so log lines can name fields that a
    // section lacks.
    return map.get(key).toText();
}

bool isType(const Value& section, const char* type) {
    return section.get("type") == type;
}

bool isAudioOrVideo(const Value& section) {
    return isType(section, "audio") || isType(section, "video");
}

bool disabledPort(const Value& section) {
    // Zero may be stored as a number or as text, so both forms count as a disabled stream.
    const Value& port = section.get("port");
    return port == 0 || port == "0";
}

bool hasDirection(const Value& section) {
    return !section.get("direction").isNull();
}

// The direction, "sendrecv" when the section has none.
std::string directionOf(const Value& section) {
    // Falls back to sendrecv, the SDP default, so a section without the attribute is handled like
    // one that states it.
    return hasDirection(section) ? section.get("direction").toText() : "sendrecv";
}

// The media list as the parser always provides it.
List& mediaOf(Value& session) {
    // Guarantees a list for the callers to loop over: anything else under this key, or nothing at
    // all, is replaced by an empty list inside the session itself.
    Value& media = session["media"];
    if (!media.isList())
        media = Value::list();
    return media.items();
}

const char* flag(bool b) {
    return b ? "true" : "false";
}

void mangleNotOnHold(List& media, const DebugLog& debug) {
    debug("mangleOffer() | NOT IN HOLD STATE - ensuring sendrecv for ALL audio/video streams");
    for (Value& section : media) {
        if (!isAudioOrVideo(section)) {
            debug("mangleOffer() | skipping non-hold media type: " + shown(section, "type"));
            continue;
        }
        // A disabled stream keeps its direction, since setting sendrecv would not bring it back
        // while its port is zero.
        if (disabledPort(section)) {
            debug("mangleOffer() | skipping mid=" + shown(section, "mid") +
                  " with port=" + shown(section, "port") + " (inactive port)");
            continue;
        }
        const std::string direction = directionOf(section);
        if (direction == "recvonly" || direction == "sendonly" || direction == "inactive") {
            debug("mangleOffer() | FIXING direction from " + direction +
                  " to sendrecv for mid:" + shown(section, "mid"));
            section.set("direction", "sendrecv");
        } else {
            debug("mangleOffer() | mid=" + shown(section, "mid") +
                  " already has direction=" + direction + ", no change needed");
        }
    }
    for (const Value& section : media) {
        debug("mangleOffer() | OUTPUT media mid=" + shown(section, "mid") +
              " type=" + shown(section, "type") + " direction=" + shown(section, "direction"));
    }
}

// One hold branch: the new direction for "sendrecv" (or none) and for "recvonly"; others stay.
void mangleOnHold(List& media, const char* fromSendRecv, const char* fromRecvOnly) {
    for (Value& section : media) {
        if (!isAudioOrVideo(section))
            continue;
        // Both tests look at the direction as it was before the write. For a local hold, sendrecv
        // becomes sendonly and recvonly becomes inactive; sendonly and inactive match neither test
        // and stay. Unlike the rewrite without a hold, this one does not look at the port.
        const std::string direction = directionOf(section);
        if (direction == "sendrecv")
            section.set("direction", fromSendRecv);
        else if (direction == "recvonly")
            section.set("direction", fromRecvOnly);
    }
}

}  // namespace

void fixBundleGroups(Value& session, const DebugLog& debug) {
    Value* groups = session.find("groups");
    if (groups == nullptr || !groups->isList())
        return;
    // Builds the new list beside the old one, so the early returns below leave the session's
    // groups untouched.
    Value others = Value::list();
    bool anyBundle = false;
    for (const Value& group : groups->items()) {
        if (group.get("type") == "BUNDLE")
            anyBundle = true;
        else
            others.push(group);
    }
    if (!anyBundle)
        return;

    const Value* media = session.find("media");
    if (media == nullptr || !media->isList())
        return;
    bool haveAudio = false, haveVideo = false;
    std::vector<std::string> mids;
    // Each kind contributes at most one mid, in the order of the sections. Video "v", audio "a",
    // audio "b" give "v a": the second audio finds its slot taken. Sections of other types, such
    // as application, are left out of the group.
    for (const Value& section : media->items()) {
        const Value& mid = section.get("mid");
        if (mid.isNull())
            continue;
        if (!haveAudio && isType(section, "audio")) {
            haveAudio = true;
            mids.push_back(mid.toText());
        } else if (!haveVideo && isType(section, "video")) {
            haveVideo = true;
            mids.push_back(mid.toText());
        }
    }
    // Without a primary mid there is nothing to name in the group, so the existing groups are
    // kept.
    if (mids.empty())
        return;

    // The same mids are joined twice: with spaces, as the group attribute needs them, and with
    // commas for the log line.
    std::string joined, listed;
    for (std::size_t i = 0; i < mids.size(); ++i) {
        joined += (i ? " " : "") + mids[i];
        listed += (i ? ", " : "") + mids[i];
    }
    Value bundle = Value::map(2);
    bundle.set("type", "BUNDLE");
    bundle.set("mids", joined);
    // Pushed after the loop, the single BUNDLE group follows the groups of other kinds, and
    // several BUNDLE groups collapse into this one.
    others.push(std::move(bundle));
    *groups = std::move(others);
    debug("Fixed BUNDLE groups, now using mids: " + listed);
}

std::optional<std::string> mangleOffer(const std::optional<std::string>& sdp, HoldState hold,
                                       const DebugLog& debug, bool hasRestartIce) {
    // Only an absent text ends here; an empty string still goes through the parser and the writer.
    if (!sdp)
        return std::nullopt;
    // The ICE restart flag appears in this line and has no influence on the rewrite.
    debug(std::string("mangleOffer() | ENTRY - localHold=") + flag(hold.localHold) +
          ", remoteHold=" + flag(hold.remoteHold) + ", hasRestartIce=" + flag(hasRestartIce));
    Value session = sdp_transform::parse(*sdp, debug);
    for (const Value& section : mediaOf(session)) {
        debug("mangleOffer() | INPUT media mid=" + shown(section, "mid") +
              " type=" + shown(section, "type") + " direction=" + shown(section, "direction") +
              " port=" + shown(section, "port"));
    }
    fixBundleGroups(session, debug);

    // The list is looked up again after the group repair, so no reference has to survive a change
    // to the session.
    List& media = mediaOf(session);
    if (!hold.localHold && !hold.remoteHold) {
        mangleNotOnHold(media, debug);
    } else if (hold.localHold && !hold.remoteHold) {
        debug("mangleOffer() | me on hold, mangling offer");
        mangleOnHold(media, "sendonly", "inactive");
    } else if (hold.localHold && hold.remoteHold) {
        debug("mangleOffer() | both on hold, mangling offer");
        for (Value& section : media)
            if (isAudioOrVideo(section))
                section.set("direction", "inactive");
    } else {
        // Here sendrecv becomes recvonly, and a section already recvonly becomes inactive. A
        // second pass over the result would therefore narrow it further, so this expects an offer
        // as created, not one already rewritten.
        debug("mangleOffer() | remote on hold, mangling offer");
        mangleOnHold(media, "recvonly", "inactive");
    }
    return sdp_transform::write(session);
}

std::optional<std::string> ensureSendRecvForReconnection(const std::optional<std::string>& sdp,
                                                         HoldState hold, const DebugLog& debug) {
    if (!sdp)
        return std::nullopt;
    // On hold, the reconnection offer has to keep the hold directions, so it takes the ordinary
    // path.
    if (hold.localHold || hold.remoteHold)
        return mangleOffer(sdp, hold, debug, true);
    Value session = sdp_transform::parse(*sdp, debug);
    fixBundleGroups(session, debug);
    for (Value& section : mediaOf(session)) {
        if (!isType(section, "audio"))
            continue;
        if (!disabledPort(section) && hasDirection(section)) {
            const std::string direction = directionOf(section);
            // The two branches write the same value and differ in their log line; the second
            // catches a direction outside the four standard ones.
            if (direction == "recvonly" || direction == "sendonly" || direction == "inactive") {
                debug("_ensureSendRecvForReconnection: Changing primary audio direction from " +
                      direction + " to sendrecv");
                section.set("direction", "sendrecv");
            } else if (direction != "sendrecv") {
                debug(
                    "_ensureSendRecvForReconnection: Setting primary audio direction to "
                    "sendrecv (was: " +
                    direction + ")");
                section.set("direction", "sendrecv");
            }
        }
        break;  // only the primary audio section
    }
    return sdp_transform::write(session);
}

}  // namespace vennari::sip
