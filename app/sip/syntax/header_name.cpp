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
        if (pieceStart) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            pieceStart = false;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (out == "Call-Id")
        return "Call-ID";
    if (out == "Cseq")
        return "CSeq";
    if (out == "Www-Authenticate")
        return "WWW-Authenticate";
    return out;
}

bool isHeaderized(std::string_view name) {
    if (name == "Call-ID" || name == "CSeq" || name == "WWW-Authenticate")
        return true;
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
    return name != "Call-Id" && name != "Cseq" && name != "Www-Authenticate";
}

}  // namespace vennari::sip
