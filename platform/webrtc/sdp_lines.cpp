/*
 * Holds a session description as lists of text lines, one list for the session part and one per
 * media section, and edits those lines in place. Parsing cuts the text at its line ends and starts
 * a new section at each m= line; writing joins the lines again in the same order. The section
 * methods keep no index: each scans the lines afresh, so edits made straight on the lines are seen
 * by the next call. Replacing a line leaves its position as it was, and lines no edit touches pass
 * through unchanged. The free functions below work on direction words and candidate lines alone.
 */
#include "platform/webrtc/sdp_lines.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace vennari::webrtc {
namespace {

// A direction line is known by these words alone. setDirection writes what it is given, so a word
// outside this list would not be found again by direction(), and the next setDirection would
// append a second line.
constexpr std::string_view kDirections[] = {"sendrecv", "sendonly", "recvonly", "inactive"};

bool isDirection(std::string_view line) {
    if (!line.starts_with("a="))
        return false;
    line.remove_prefix(2);
    return std::find(std::begin(kDirections), std::end(kDirections), line) != std::end(kDirections);
}

// "a=name" or "a=name:..." → true
bool isAttribute(std::string_view line, std::string_view name) {
    if (!line.starts_with("a="))
        return false;
    line.remove_prefix(2);
    if (!line.starts_with(name))
        return false;
    // The name must end here: "mid" matches "a=mid" and "a=mid:0" but not "a=middle:0". Reading
    // the next character is in range, because a line that starts with the name and differs in
    // length is longer.
    return line.size() == name.size() || line[name.size()] == ':';
}

// Splits at runs of spaces, so no word is empty. The words are views into `text`, which must
// outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ')
            ++j;
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// Takes the whole text as a number or gives -1: for an empty text, for "9x" and for a value too
// large for an int. A minus sign is accepted, so callers test for anything below zero.
int toInt(std::string_view text) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() ? value : -1;
}

}  // namespace

std::string SdpSection::kind() const {
    if (lines.empty() || !lines.front().starts_with("m="))
        return {};
    std::string_view m = lines.front();
    m.remove_prefix(2);
    return std::string(m.substr(0, m.find(' ')));
}

std::optional<std::string> SdpSection::attribute(std::string_view name) const {
    for (const auto& line : lines) {
        if (!isAttribute(line, name))
            continue;
        // The name follows the two characters "a=", and a value also a colon. For "mid", "a=mid"
        // has length 3 + 2 and gives an empty value, while "a=mid:0" gives what starts at 3 + 3,
        // "0".
        if (line.size() == name.size() + 2)
            return std::string();
        return line.substr(name.size() + 3);
    }
    return std::nullopt;
}

std::vector<std::string> SdpSection::attributes(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (!isAttribute(line, name))
            continue;
        out.push_back(line.size() == name.size() + 2 ? std::string()
                                                     : line.substr(name.size() + 3));
    }
    return out;
}

void SdpSection::removeAttributes(std::string_view name) {
    std::erase_if(lines, [&](const std::string& line) { return isAttribute(line, name); });
}

// Without a value this writes the bare "a=name"; with an empty one it writes "a=name:". Further
// lines of the same name stay as they are.
void SdpSection::setAttribute(std::string_view name, std::optional<std::string_view> value) {
    std::string line = "a=" + std::string(name);
    if (value)
        line += ":" + std::string(*value);
    for (auto& existing : lines) {
        if (isAttribute(existing, name)) {
            existing = line;
            return;
        }
    }
    appendLine(std::move(line));
}

void SdpSection::appendLine(std::string line) {
    lines.push_back(std::move(line));
}

std::string SdpSection::direction() const {
    for (const auto& line : lines)
        if (isDirection(line))
            return line.substr(2);
    return "sendrecv";
}

void SdpSection::setDirection(std::string_view direction) {
    for (auto& line : lines) {
        if (isDirection(line)) {
            line = "a=" + std::string(direction);
            return;
        }
    }
    appendLine("a=" + std::string(direction));
}

// -1 means there is no readable port, which callers can tell from 0, the port of a rejected
// section. "m=audio 5004/2 RTP/AVP 0" gives 5004, the count after the slash being cut off.
int SdpSection::port() const {
    if (lines.empty() || !lines.front().starts_with("m="))
        return -1;
    auto w = words(std::string_view(lines.front()).substr(2));
    if (w.size() < 2)
        return -1;
    std::string_view p = w[1];
    return toInt(p.substr(0, p.find('/')));
}

void SdpSection::setPort(int port) {
    if (lines.empty() || !lines.front().starts_with("m="))
        return;
    std::string& m = lines.front();
    size_t first = m.find(' ');
    if (first == std::string::npos)
        return;
    size_t second = m.find(' ', first + 1);
    if (second == std::string::npos)
        return;
    // The count after a slash survives the change: "5004/2" with port 9 becomes "9/2".
    std::string old = m.substr(first + 1, second - first - 1);
    size_t slash = old.find('/');
    std::string replacement =
        std::to_string(port) + (slash == std::string::npos ? "" : old.substr(slash));
    m.replace(first + 1, second - first - 1, replacement);
}

void SdpSection::setConnectionAddress(std::string_view address) {
    // A colon occurs in IPv6 addresses and not in IPv4 ones, which is enough to choose the family.
    std::string family = address.find(':') != std::string_view::npos ? "IP6" : "IP4";
    std::string line = "c=IN " + family + " " + std::string(address);
    for (auto& existing : lines) {
        if (existing.starts_with("c=")) {
            existing = line;
            return;
        }
    }
    lines.insert(lines.empty() ? lines.end() : lines.begin() + 1, line);
}

SdpText SdpText::parse(std::string_view text) {
    SdpText out;
    // Lines go to the session part until the first m= line. The pointer is taken anew after each
    // emplace_back, since growing the vector may move the sections.
    SdpSection* current = &out.session;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(i, end - i);
        // Both CRLF and bare LF are accepted, and a last line without an end too. Empty lines are
        // dropped, so other code may use an empty string to mark a line for removal.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        i = end + 1;
        if (line.empty())
            continue;
        if (line.starts_with("m=")) {
            out.media.emplace_back();
            current = &out.media.back();
        }
        current->lines.emplace_back(line);
    }
    return out;
}

std::string SdpText::str() const {
    std::string out;
    for (const auto& line : session.lines)
        out += line + "\r\n";
    for (const auto& section : media)
        for (const auto& line : section.lines)
            out += line + "\r\n";
    return out;
}

std::optional<CandidateAddress> parseCandidate(std::string_view candidate) {
    if (candidate.starts_with("a="))
        candidate.remove_prefix(2);
    if (!candidate.starts_with("candidate:"))
        return std::nullopt;
    auto w = words(candidate);
    // candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type>
    if (w.size() < 8)
        return std::nullopt;
    // The prefix stays on word 0 with the foundation, so the component is word 1, the address word
    // 4 and the port word 5. A component or port that is no number comes back as -1 and rejects
    // the candidate.
    CandidateAddress out;
    out.component = toInt(w[1]);
    out.address = std::string(w[4]);
    out.port = toInt(w[5]);
    if (out.component < 0 || out.port < 0)
        return std::nullopt;
    return out;
}

std::string reverseDirection(std::string_view direction) {
    if (direction == "sendonly")
        return "recvonly";
    if (direction == "recvonly")
        return "sendonly";
    return std::string(direction);
}

bool directionSends(std::string_view direction) {
    return direction == "sendrecv" || direction == "sendonly";
}
bool directionReceives(std::string_view direction) {
    return direction == "sendrecv" || direction == "recvonly";
}

std::string intersectDirections(std::string_view a, std::string_view b) {
    // Each way is judged on its own: sendrecv with recvonly leaves recvonly, sendonly with
    // recvonly leaves inactive. An unknown word counts as neither sending nor receiving.
    bool send = directionSends(a) && directionSends(b);
    bool recv = directionReceives(a) && directionReceives(b);
    if (send && recv)
        return "sendrecv";
    if (send)
        return "sendonly";
    if (recv)
        return "recvonly";
    return "inactive";
}

}  // namespace vennari::webrtc
