/*
 * Brings header names into one canonical spelling and tests whether a name already has it. Both
 * functions walk the name piece by piece between dashes and share three exceptions, so they must
 * change together: isHeaderized is true exactly when headerize would return the name unchanged.
 */
#include "app/sip/syntax/header_name.h"

namespace vennari::sip {

std::string headerize(std::string_view name) {
    std::string out(name);
    bool pieceStart = true;
    for (char& c : out) {
        if (c == '_')
            c = '-';
        if (c == '-') {
            pieceStart = true;
            continue;
        }
        // Any first character uses up the piece start, even a digit: "x-3GPP" becomes "X-3gpp".
        if (pieceStart) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            pieceStart = false;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // The loop has lowered these by now: "call_id" arrives as "Call-Id" and leaves as "Call-ID".
    if (out == "Call-Id")
        return "Call-ID";
    if (out == "Cseq")
        return "CSeq";
    if (out == "Www-Authenticate")
        return "WWW-Authenticate";
    return out;
}

bool isHeaderized(std::string_view name) {
    // The three names headerize writes in their own case: "Call-ID", "CSeq", "WWW-Authenticate"
    // (and not "Call-Id", "Cseq", "Www-Authenticate").
    switch (name.size()) {
        case 4:
            if (name == "CSeq")
                return true;
            if (name == "Cseq")
                return false;
            break;
        case 7:
            if (name == "Call-ID")
                return true;
            if (name == "Call-Id")
                return false;
            break;
        case 16:
            if (name == "WWW-Authenticate")
                return true;
            if (name == "Www-Authenticate")
                return false;
            break;
        default:
            break;
    }
    bool pieceStart = true;
    for (char c : name) {
        if (c == '_')
            return false;
        if (c == '-') {
            pieceStart = true;
            continue;
        }
        if (pieceStart) {
            if (c >= 'a' && c <= 'z')
                return false;
            pieceStart = false;
        } else if (c >= 'A' && c <= 'Z') {
            return false;
        }
    }
    return true;
}

}  // namespace vennari::sip
