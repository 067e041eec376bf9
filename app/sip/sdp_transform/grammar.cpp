// The SDP line table: its entries, the formats some of them choose by the record, and the
// attribute entries to try for a line's first character.
#include "app/sip/sdp_transform/grammar.h"

#include <array>
#include <string>
#include <utility>

#include "app/sip/sdp_transform/grammar_support.h"

namespace vennari::sdp_transform {
namespace {

using namespace grammar_detail;

// ---- The table -------------------------------------------------------------------------------

using Names = std::span<const string_view>;

// In this and the name arrays below, position i names capture group i of the entry's expression,
// and the size of the array becomes the entry's group count. The format functions also look fields
// up by position, so reordering or inserting a name means changing the expression, the matcher and
// those indices together.
constexpr string_view kOrigin[] = {"username", "sessionId", "sessionVersion",
                                   "netType",  "ipVer",     "address"};
constexpr string_view kTiming[] = {"start", "stop"};
constexpr string_view kConnection[] = {"version", "ip"};
constexpr string_view kBandwidth[] = {"type", "limit"};
constexpr string_view kMedia[] = {"type", "port", "protocol", "payloads"};
constexpr string_view kRtp[] = {"payload", "codec", "rate", "encoding"};
constexpr string_view kFmtp[] = {"payload", "config"};
constexpr string_view kRtcp[] = {"port", "netType", "ipVer", "address"};
constexpr string_view kRtcpFbTrrInt[] = {"payload", "value"};
constexpr string_view kRtcpFb[] = {"payload", "type", "subtype"};
constexpr string_view kExt[] = {"value", "direction", "uri", "config"};
constexpr string_view kCrypto[] = {"id", "suite", "config", "sessionConfig"};
constexpr string_view kFingerprint[] = {"type", "hash"};
// Thirteen names fill all `kMaxCaptures` slots of `Captures`, so one more group here needs that
// constant raised first.
constexpr string_view kCandidates[] = {
    "foundation", "component", "transport", "priority",   "ip",         "port",        "type",
    "raddr",      "rport",     "tcptype",   "generation", "network-id", "network-cost"};
constexpr string_view kSsrcs[] = {"id", "attribute", "value"};
constexpr string_view kSsrcGroups[] = {"semantics", "ssrcs"};
constexpr string_view kMsidSemantic[] = {"semantic", "token"};
constexpr string_view kGroups[] = {"type", "mids"};
constexpr string_view kSctpmap[] = {"sctpmapNumber", "app", "maxMessageSize"};
constexpr string_view kRids[] = {"id", "direction", "params"};
constexpr string_view kImageattrs[] = {"pt", "dir1", "attrs1", "dir2", "attrs2"};
constexpr string_view kSimulcast[] = {"dir1", "list1", "dir2", "list2"};
// Shared by simulcast_03, whose single capture goes under "value", and by the closing "invalid"
// entry, which has no expression.
constexpr string_view kValue[] = {"value"};
constexpr string_view kSourceFilter[] = {"filterMode", "netType", "addressTypes", "destAddress",
                                         "srcList"};

// ---- Formats chosen by the record ------------------------------------------------------------

// Whether the record holds the entry's field `index` (not null). The parser stores the fields
// in the order of the names, so the look-up mostly lands at once.
template <std::size_t N>
bool present(const Value& record, const string_view (&names)[N], std::size_t index) {
    // The index is where the field is expected and the name identifies it, so both must come from
    // the same array.
    const Value* v = record.findAt(index, names[index]);
    // A missing key and a null one count the same, because an optional group that took no part in
    // the match is stored as null.
    return v != nullptr && !v->isNull();
}

// Tests from the last field backwards, because the encoding group is nested inside the rate group:
// a matched line with an encoding has a rate too. "rtpmap:111 opus/48000/2" gives encoding 2 and
// takes the four-field format.
string_view formatRtp(const Value& o) {
    if (present(o, kRtp, 3))
        return "rtpmap:%d %s/%s/%s";
    // "rtpmap:0 PCMU/8000" ends up here, with rate 8000 and no encoding.
    if (present(o, kRtp, 2))
        return "rtpmap:%d %s/%s";
    return "rtpmap:%d %s";
}
// The address stands for netType and ipVer as well, since the matcher captures the three in one
// optional group or clears them all. "IP" is literal text in the format because ipVer holds just
// the digit.
string_view formatRtcp(const Value& o) {
    return present(o, kRtcp, 3) ? "rtcp:%d %s IP%d %s" : "rtcp:%d";
}
// The subtype is the last field, so when it is absent its placeholder can simply be dropped.
string_view formatRtcpFb(const Value& o) {
    return present(o, kRtcpFb, 2) ? "rtcp-fb:%s %s %s" : "rtcp-fb:%s %s";
}
// Direction sits between value and uri, so leaving it out needs care: `%v` takes its place in the
// format and keeps the next `%s` on uri. Config comes last and needs no such filler.
string_view formatExt(const Value& o) {
    const bool direction = present(o, kExt, 1);
    const bool config = present(o, kExt, 3);
    if (direction)
        return config ? "extmap:%d/%s %s %s" : "extmap:%d/%s %s";
    return config ? "extmap:%d%v %s %s" : "extmap:%d%v %s";
}
string_view formatCrypto(const Value& o) {
    return present(o, kCrypto, 3) ? "crypto:%d %s %s %s" : "crypto:%d %s %s";
}
// Picks one of 32 prebuilt formats with a five-bit mask. The returned view points into a
// function-local static, which is built once on the first call and lives until the program ends,
// so callers may hold on to it.
string_view formatCandidate(const Value& o) {
    // Every combination of the five optional chunks, indexed by which are present.
    static const std::array<std::string, 32> formats = [] {
        std::array<std::string, 32> f;
        // Bit values 1, 2, 4, 8 and 16 stand for raddr with rport, tcptype, generation, network-id
        // and network-cost. They must agree with the mask computed from the record below.
        for (unsigned mask = 0; mask < 32; ++mask) {
            std::string s = "candidate:%s %d %s %d %s %d typ %s";
            // Each absent chunk leaves one `%v` per field, two here, so every format has 13
            // placeholders in the order of `kCandidates`. Mask 5 (1 + 4) gives " raddr %s rport
            // %d%v generation %d%v%v" after the seven fixed fields.
            s += (mask & 1) ? " raddr %s rport %d" : "%v%v";
            s += (mask & 2) ? " tcptype %s" : "%v";
            s += (mask & 4) ? " generation %d" : "%v";
            s += (mask & 8) ? " network-id %d" : "%v";
            s += (mask & 16) ? " network-cost %d" : "%v";
            f[mask] = std::move(s);
        }
        return f;
    }();
    // Testing raddr (index 7) covers rport too, because the matcher captures or clears them
    // together. The largest sum is 31, so the index stays inside the array.
    const unsigned mask =
        (present(o, kCandidates, 7) ? 1u : 0u) | (present(o, kCandidates, 9) ? 2u : 0u) |
        (present(o, kCandidates, 10) ? 4u : 0u) | (present(o, kCandidates, 11) ? 8u : 0u) |
        (present(o, kCandidates, 12) ? 16u : 0u);
    return formats[mask];
}
// The attribute is tested first, as a value is written only after an attribute name and a colon.
string_view formatSsrc(const Value& o) {
    if (!present(o, kSsrcs, 1))
        return "ssrc:%d";
    // The matcher marks the value as captured even when nothing follows the colon, which differs
    // from a line without a colon, where the group is cleared.
    return present(o, kSsrcs, 2) ? "ssrc:%d %s:%s" : "ssrc:%d %s";
}
string_view formatSctpmap(const Value& o) {
    return present(o, kSctpmap, 2) ? "sctpmap:%s %s %s" : "sctpmap:%s %s";
}
string_view formatRid(const Value& o) {
    return present(o, kRids, 2) ? "rid:%s %s %s" : "rid:%s %s";
}
// dir2 and attrs2 belong to one optional group, so checking dir2 decides for both.
string_view formatImageattr(const Value& o) {
    return present(o, kImageattrs, 3) ? "imageattr:%s %s %s %s %s" : "imageattr:%s %s %s";
}
// Index 2 is dir2; the matcher sets it together with list2 or clears both.
string_view formatSimulcast(const Value& o) {
    return present(o, kSimulcast, 2) ? "simulcast:%s %s %s %s" : "simulcast:%s %s";
}

// Entry builders, so that each table row reads like its line format.
constexpr GrammarEntry named(string_view name, string_view reg, Matcher m, string_view format,
                             size_t groups = 1) {
    // The names stay empty, since the capture is stored directly under the entry's name. The
    // expression and the matcher are separate arguments that nothing here compares, so a change to
    // one has to be made in the other.
    return GrammarEntry{name, {}, reg, {}, format, nullptr, m, groups};
}
// For one record kept as a map under `name`. Rows whose layout depends on the record pass an empty
// format and a function instead.
constexpr GrammarEntry namedMap(string_view name, string_view reg, Matcher m, Names names,
                                string_view format, FormatFunction f = nullptr) {
    return GrammarEntry{name, {}, reg, names, format, f, m, names.size()};
}
// Like `namedMap`, but the key goes into `push`, so repeated lines add elements to a list instead
// of sharing one key.
constexpr GrammarEntry pushed(string_view push, string_view reg, Matcher m, Names names,
                              string_view format, FormatFunction f = nullptr) {
    return GrammarEntry{{}, push, reg, names, format, f, m, names.size()};
}
// With no expression, matcher or format, the entry carries only its key.
constexpr GrammarEntry textOnly(string_view name) {
    return GrammarEntry{name};
}

// `\d*` also matches nothing, so this expression accepts any value and may capture an empty
// string.
constexpr GrammarEntry kV[] = {named("version", R"(^(\d*))", matchVersion, {})};
// "IP" lies outside the fifth group, so "IP4" is captured as "4" and the format puts the letters
// back.
constexpr GrammarEntry kO[] = {namedMap("origin", R"(^(\S*) (\d*) (\d*) (\S*) IP(\d) (\S*))",
                                        matchOrigin, kOrigin, "%s %s %d %s IP%d %s")};
constexpr GrammarEntry kS[] = {named("name", R"(^(\S*))", matchName, {})};
constexpr GrammarEntry kI[] = {textOnly("description")};
constexpr GrammarEntry kU[] = {textOnly("uri")};
constexpr GrammarEntry kE[] = {textOnly("email")};
constexpr GrammarEntry kP[] = {textOnly("phone")};
constexpr GrammarEntry kZ[] = {textOnly("timezones")};
constexpr GrammarEntry kR[] = {textOnly("repeats")};
constexpr GrammarEntry kT[] = {
    namedMap("timing", R"(^(\d*) (\d*))", matchTiming, kTiming, "%d %d")};
constexpr GrammarEntry kC[] = {
    namedMap("connection", R"(^IN IP(\d) (\S*))", matchConnection, kConnection, "IN IP%d %s")};
// Only the five listed types match: "AS:128" gives type "AS" and limit "128", while any other type
// leaves the line unmatched.
constexpr GrammarEntry kB[] = {
    pushed("bandwidth", R"(^(TIAS|AS|CT|RR|RS):(\d*))", matchBandwidth, kBandwidth, "%s:%s")};
// Both `name` and `push` are empty, so the entry itself supplies no key to hold the four captures.
// The last group is optional in the expression, though the format has a place for it.
constexpr GrammarEntry kM[] = {GrammarEntry{
    {}, {}, R"(^(\w*) (\d*) ([\w/]*)(?: (.*))?)", kMedia, "%s %d %s %s", nullptr, matchMedia, 4}};

// Order matters where expressions overlap. "rtcp-fb:* trr-int 100" would also satisfy entry 6, as
// type "trr-int" with subtype "100", so entry 5 has to come before it. The numbers in the row
// comments start at 1, while `kAttributeStarts` and `attributeCandidates` count from 0: row 15 is
// index 14.
constexpr GrammarEntry kA[] = {
    /* 1 */ pushed("rtp", R"(^rtpmap:(\d*) ([\w\-.]*)(?:\s*\/(\d*)(?:\s*\/(\S*))?)?)", matchRtpmap,
                   kRtp, {}, formatRtp),
    /* 2 */ pushed("fmtp", R"(^fmtp:(\d*) ([\S| ]*))", matchFmtp, kFmtp, "fmtp:%d %s"),
    /* 3 */ named("control", R"(^control:(.*))", prefixRun<"control:", spanDot>, "control:%s"),
    /* 4 */
    namedMap("rtcp", R"(^rtcp:(\d*)(?: (\S*) IP(\d) (\S*))?)", matchRtcp, kRtcp, {}, formatRtcp),
    /* 5 */
    pushed("rtcpFbTrrInt", R"(^rtcp-fb:(\*|\d*) trr-int (\d*))", matchRtcpFbTrrInt, kRtcpFbTrrInt,
           "rtcp-fb:%d trr-int %d"),
    /* 6 */
    pushed("rtcpFb", R"(^rtcp-fb:(\*|\d*) ([\w-_]*)(?: ([\w-_]*))?)", matchRtcpFb, kRtcpFb, {},
           formatRtcpFb),
    /* 7 */
    pushed("ext", R"(^extmap:(\d+)(?:\/(\w+))? (\S*)(?: (\S*))?)", matchExtmap, kExt, {},
           formatExt),
    /* 8 */
    GrammarEntry{"extmap-allow-mixed",
                 "extmapAllowMixed",
                 R"(^extmap-allow-mixed)",
                 {},
                 {},
                 nullptr,
                 matchExtmapAllowMixed,
                 0},
    /* 9 */
    pushed("crypto", R"(^crypto:(\d*) ([\w_]*) (\S*)(?: (\S*))?)", matchCrypto, kCrypto, {},
           formatCrypto),
    /* 10 */ named("setup", R"(^setup:(\w*))", prefixRun<"setup:", spanWord>, "setup:%s"),
    /* 11 */ named("mid", R"(^mid:([^\s]*))", prefixRun<"mid:", spanNonSpace>, "mid:%s"),
    /* 12 */ named("msid", R"(^msid:(.*))", prefixRun<"msid:", spanDot>, "msid:%s"),
    /* 13 */ named("ptime", R"(^ptime:(\d*))", prefixRun<"ptime:", spanDigits>, "ptime:%d"),
    /* 14 */
    named("maxptime", R"(^maxptime:(\d*))", prefixRun<"maxptime:", spanDigits>, "maxptime:%d"),
    /* 15 */ named("direction", R"(^(sendrecv|recvonly|sendonly|inactive))", matchDirection, {}),
    /* 16 */ named("icelite", R"(^(ice-lite))", literalGroup<"ice-lite">, {}),
    /* 17 */
    named("iceUfrag", R"(^ice-ufrag:(\S*))", prefixRun<"ice-ufrag:", spanNonSpace>, "ice-ufrag:%s"),
    /* 18 */
    named("icePwd", R"(^ice-pwd:(\S*))", prefixRun<"ice-pwd:", spanNonSpace>, "ice-pwd:%s"),
    /* 19 */
    namedMap("fingerprint", R"(^fingerprint:(\S*) (\S*))", matchFingerprint, kFingerprint,
             "fingerprint:%s %s"),
    /* 20 */
    pushed(
        "candidates",
        R"(^candidate:(\S*) (\d*) (\S*) (\d*) (\S*) (\d*) typ (\S*)(?: raddr (\S*) rport (\d*))?(?: tcptype (\S*))?(?: generation (\d*))?(?: network-id (\d*))?(?: network-cost (\d*))?)",
        matchCandidate, kCandidates, {}, formatCandidate),
    /* 21 */
    named("endOfCandidates", R"(^(end-of-candidates))", literalGroup<"end-of-candidates">, {}),
    /* 22 */
    named("remoteCandidates", R"(^remote-candidates:(.*))",
          prefixRun<"remote-candidates:", spanDot>, "remote-candidates:%s"),
    /* 23 */
    named("iceOptions", R"(^ice-options:(\S*))", prefixRun<"ice-options:", spanNonSpace>,
          "ice-options:%s"),
    /* 24 */
    pushed("ssrcs", R"(^ssrc:(\d*) ([\w_-]*)(?::(.*))?)", matchSsrc, kSsrcs, {}, formatSsrc),
    /* 25 */
    pushed("ssrcGroups", R"(^ssrc-group:([\x21\x23\x24\x25\x26\x27\x2A\x2B\x2D\x2E\w]*) (.*))",
           matchSsrcGroup, kSsrcGroups, "ssrc-group:%s %s"),
    /* 26 */
    namedMap("msidSemantic", R"(^msid-semantic:\s?(\w*) ?(\S*))", matchMsidSemantic, kMsidSemantic,
             "msid-semantic: %s %s"),
    /* 27 */ pushed("groups", R"(^group:(\w*) ?(.*))", matchGroup, kGroups, "group:%s %s"),
    // Anchored at the end too: "rtcp-mux-only" is an attribute of its own and must not be
    // read (and written back) as "rtcp-mux".
    /* 28 */ named("rtcpMux", R"(^(rtcp-mux)$)", wholeValue<"rtcp-mux">, {}),
    /* 29 */ named("rtcpRsize", R"(^(rtcp-rsize))", literalGroup<"rtcp-rsize">, {}),
    /* 30 */
    namedMap("sctpmap", R"(^sctpmap:([\w_/]*) (\S*)(?: (\S*))?)", matchSctpmap, kSctpmap, {},
             formatSctpmap),
    /* 31 */
    named("xGoogleFlag", R"(^x-google-flag:([^\s]*))", prefixRun<"x-google-flag:", spanNonSpace>,
          "x-google-flag:%s"),
    /* 32 */
    pushed("rids", R"(^rid:([\d\w]+) (\w+)(?: ([\S| ]*))?)", matchRid, kRids, {}, formatRid),
    /* 33 */
    pushed(
        "imageattrs",
        R"(^imageattr:(\d+|\*)[\s\t]+(send|recv)[\s\t]+(\*|\[\S+\](?:[\s\t]+\[\S+\])*)(?:[\s\t]+(recv|send)[\s\t]+(\*|\[\S+\](?:[\s\t]+\[\S+\])*))?)",
        matchImageattr, kImageattrs, {}, formatImageattr),
    /* 34 */
    namedMap(
        "simulcast",
        R"(^simulcast:(send|recv) ([a-zA-Z0-9\-_~;,]+)(?:\s?(send|recv) ([a-zA-Z0-9\-_~;,]+))?$)",
        matchSimulcast, kSimulcast, {}, formatSimulcast),
    /* 35 */
    namedMap("simulcast_03", R"(^simulcast:[\s\t]+([\S+\s\t]+)$)", matchSimulcast03, kValue,
             "simulcast: %s"),
    /* 36 */ named("framerate", R"(^framerate:(\d+(?:$|\.\d+)))", matchFramerate, "framerate:%s"),
    /* 37 */
    namedMap("sourceFilter", R"(^source-filter: *(excl|incl) (\S*) (IP4|IP6|\*) (\S*) (.*))",
             matchSourceFilter, kSourceFilter, "source-filter: %s %s %s %s %s"),
    /* 38 */ named("bundleOnly", R"(^(bundle-only))", literalGroup<"bundle-only">, {}),
    /* 39 */ named("label", R"(^label:(.+))", matchLabel, "label:%s"),
    /* 40 */
    named("sctpPort", R"(^sctp-port:(\d+)$)", prefixDigitsToEnd<"sctp-port:">, "sctp-port:%s"),
    /* 41 */
    named("maxMessageSize", R"(^max-message-size:(\d+)$)", prefixDigitsToEnd<"max-message-size:">,
          "max-message-size:%s"),
    /* 42 */ GrammarEntry{{}, "invalid", {}, kValue},
};
// `buildCandidates` repeats this count and `kAttributeStarts` refers to rows by position. The
// check catches an added or removed row but not a reordering, so the start indices must be updated
// by hand whenever rows move.
static_assert(std::size(kA) == 42);

// Each row holds a span over one of the static arrays above, so the entries are not copied. The
// row order is what `grammar()` exposes.
constexpr GrammarType kGrammar[] = {
    {'v', kV}, {'o', kO}, {'s', kS}, {'i', kI}, {'u', kU}, {'e', kE}, {'p', kP},
    {'z', kZ}, {'r', kR}, {'t', kT}, {'c', kC}, {'b', kB}, {'m', kM}, {'a', kA},
};

// The literal text each attribute expression must start with (a15 has four).
constexpr std::pair<std::uint8_t, string_view> kAttributeStarts[] = {
    {0, "rtpmap:"},
    {1, "fmtp:"},
    {2, "control:"},
    {3, "rtcp:"},
    {4, "rtcp-fb:"},
    {5, "rtcp-fb:"},
    {6, "extmap:"},
    {7, "extmap-allow-mixed"},
    {8, "crypto:"},
    {9, "setup:"},
    {10, "mid:"},
    {11, "msid:"},
    {12, "ptime:"},
    {13, "maxptime:"},
    {14, "sendrecv"},
    {14, "recvonly"},
    {14, "sendonly"},
    {14, "inactive"},
    {15, "ice-lite"},
    {16, "ice-ufrag:"},
    {17, "ice-pwd:"},
    {18, "fingerprint:"},
    {19, "candidate:"},
    {20, "end-of-candidates"},
    {21, "remote-candidates:"},
    {22, "ice-options:"},
    {23, "ssrc:"},
    {24, "ssrc-group:"},
    {25, "msid-semantic:"},
    {26, "group:"},
    {27, "rtcp-mux"},
    {28, "rtcp-rsize"},
    {29, "sctpmap:"},
    {30, "x-google-flag:"},
    {31, "rid:"},
    {32, "imageattr:"},
    {33, "simulcast:"},
    {34, "simulcast:"},
    {35, "framerate:"},
    {36, "source-filter:"},
    {37, "bundle-only"},
    {38, "label:"},
    {39, "sctp-port:"},
    {40, "max-message-size:"},
};

// One row per possible first byte, so a look-up is a plain index.
struct CandidateTable {
    // Entry indices in table order; only the first `counts[b]` slots of a row mean anything. The
    // fullest rows, 'r' and 's', use 9 of the 16. Overrunning a row would stop the build, because
    // the table is computed in a constant expression.
    std::array<std::array<std::uint8_t, 16>, 256> lists{};
    std::array<std::uint8_t, 256> counts{};
};

// Walks the entries in the outer loop, so each list comes out in table order whatever the order of
// `kAttributeStarts`. Entry 41, the "invalid" one, has no start text and so lands in no list.
constexpr CandidateTable buildCandidates() {
    CandidateTable t{};
    for (unsigned entry = 0; entry < 42; ++entry) {
        for (const auto& [index, start] : kAttributeStarts) {
            if (index != entry)
                continue;
            // The cast keeps the index in 0..255 even where plain char is signed.
            const auto first = static_cast<unsigned char>(start[0]);
            auto& list = t.lists[first];
            auto& count = t.counts[first];
            // An entry with several starts is listed once per first byte: "sendrecv" and
            // "sendonly" both lead to index 14 under 's', and the second is skipped. Comparing
            // with the last element is enough, since all the starts of one entry are handled
            // before the next entry.
            if (count == 0 || list[count - 1] != index)
                list[count++] = index;
        }
    }
    return t;
}

// Being constexpr, the table is ready before any code runs and needs no locking.
constexpr CandidateTable kCandidatesByFirst = buildCandidates();

}  // namespace

std::span<const GrammarType> grammar() {
    return kGrammar;
}

// A linear scan is enough for fourteen types. An unknown letter such as 'k' gives an empty span,
// so a caller can loop over the result without a separate check.
std::span<const GrammarEntry> grammarEntries(char type) {
    for (const GrammarType& t : kGrammar)
        if (t.type == type)
            return t.entries;
    return {};
}

// Any byte is a valid argument. One that starts no attribute, such as 'z', has count 0 and gives
// an empty span; 'f' gives 1, 18 and 35 for fmtp, fingerprint and framerate. The "invalid" entry
// is not among the results, so a caller that wants it must fetch it from `grammarEntries('a')`.
std::span<const std::uint8_t> attributeCandidates(unsigned char first) {
    return {kCandidatesByFirst.lists[first].data(), kCandidatesByFirst.counts[first]};
}

}  // namespace vennari::sdp_transform
