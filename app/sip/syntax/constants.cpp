/*
 * Maps SIP status codes to text at two levels: the reason phrase of a single code, and a broader
 * failure cause shared by a group of codes. Both lookups read constant tables that are built on
 * first use and live until the program ends, so the string views handed out stay valid. An unknown
 * code gives no phrase but does give a general cause.
 */
#include "app/sip/syntax/constants.h"

#include <algorithm>

namespace vennari::sip {

// The rows must stay in ascending order of code, because reasonPhrase() searches them by
// bisection; a row added out of order could make itself or its neighbours impossible to find.
const std::vector<std::pair<int, std::string_view>>& reasonPhraseTable() {
    static const std::vector<std::pair<int, std::string_view>> table = {
        {100, "Trying"},
        {180, "Ringing"},
        {181, "Call Is Being Forwarded"},
        {182, "Queued"},
        {183, "Session Progress"},
        {199, "Early Dialog Terminated"},
        {200, "OK"},
        {202, "Accepted"},
        {204, "No Notification"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Moved Temporarily"},
        {305, "Use Proxy"},
        {380, "Alternative Service"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {410, "Gone"},
        {412, "Conditional Request Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request-URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Unsupported URI Scheme"},
        {417, "Unknown Resource-Priority"},
        {420, "Bad Extension"},
        {421, "Extension Required"},
        {422, "Session Interval Too Small"},
        {423, "Interval Too Brief"},
        {424, "Bad Location Information"},
        {428, "Use Identity Header"},
        {429, "Provide Referrer Identity"},
        {430, "Flow Failed"},
        {433, "Anonymity Disallowed"},
        {436, "Bad Identity-Info"},
        {437, "Unsupported Certificate"},
        {438, "Invalid Identity Header"},
        {439, "First Hop Lacks Outbound Support"},
        {440, "Max-Breadth Exceeded"},
        {469, "Bad Info Package"},
        {470, "Consent Needed"},
        {478, "Unresolvable Destination"},
        {480, "Temporarily Unavailable"},
        {481, "Call/Transaction Does Not Exist"},
        {482, "Loop Detected"},
        {483, "Too Many Hops"},
        {484, "Address Incomplete"},
        {485, "Ambiguous"},
        {486, "Busy Here"},
        {487, "Request Terminated"},
        {488, "Not Acceptable Here"},
        {489, "Bad Event"},
        {491, "Request Pending"},
        {493, "Undecipherable"},
        {494, "Security Agreement Required"},
        {500, "Kavrin Internal Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Server Time-out"},
        {505, "Version Not Supported"},
        {513, "Message Too Large"},
        {580, "Precondition Failure"},
        {600, "Busy Everywhere"},
        {603, "Decline"},
        {604, "Does Not Exist Anywhere"},
        {606, "Not Acceptable"},
    };
    return table;
}

// Finds the first row whose code is not below the one asked for, then checks that it is the same
// code. For 409 the search stops at 410, which differs, so the result is empty; for 700 it runs
// off the end, which is tested before the row is read.
std::optional<std::string_view> reasonPhrase(int code) {
    const auto& table = reasonPhraseTable();
    auto it = std::lower_bound(table.begin(), table.end(), code,
                               [](const auto& e, int c) { return e.first < c; });
    if (it == table.end() || it->first != code)
        return std::nullopt;
    return it->second;
}

// Each code belongs to one group at present, so the order of the groups does not affect the
// result.
const std::vector<SipErrorCause>& sipErrorCauses() {
    static const std::vector<SipErrorCause> causes = {
        {"Redirected", {300, 301, 302, 305, 380}},
        {"Busy", {486, 600}},
        {"Rejected", {403, 603}},
        {"Not Found", {404, 604}},
        {"Unavailable", {480, 410, 408, 430}},
        {"Address Incomplete", {484, 424}},
        {"Incompatible SDP", {488, 606}},
        {"Authentication Error", {401, 407}},
    };
    return causes;
}

// Scans all groups without stopping at a match, so if a code were listed twice the later group
// would win. 603 gives "Rejected", while 500, found in no group, keeps the general text set at the
// start.
std::string_view sipErrorCause(int code) {
    std::string_view found = "SIP Failure Code";
    for (const auto& c : sipErrorCauses())
        if (std::find(c.codes.begin(), c.codes.end(), code) != c.codes.end())
            found = c.cause;
    return found;
}

}  // namespace vennari::sip
