/*
 * Matches and filters audio endpoints by text alone, since outputs, microphones and WebRTC entries
 * share no common id. Labels are lowercased and cut down to a device name by
 * extractExactDeviceName(), then compared by containment or shared words in isMatchingDevice(), on
 * which both pairing searches rest. The list helpers are templates that reach either device type
 * through the deviceId() and deviceLabel() overloads. Everything works on its arguments and keeps
 * no state between calls.
 */
#include "app/features/audio_settings/bloc/audio_devices.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string_view>

#include "app/utils/ascii_text.h"
#include "app/utils/device_filters_utils.h"

namespace vennari {
namespace {

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

bool hasAny(const std::string& text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view p) { return has(text, p); });
}

// A space is written only once another character follows and something is already out, so both
// ends come out trimmed: "  a   b " gives "a b". The cast matters because isspace() is undefined
// for negative char values, which UTF-8 bytes can be.
std::string collapseSpaces(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The search resumes where the text was cut, so adjacent repeats go too. `part` must not be empty,
// or the loop would find it at the same place for ever.
void eraseAll(std::string& text, std::string_view part) {
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, ' ');)
        if (!word.empty())
            out.push_back(word);
    return out;
}

}  // namespace

// Names are compared whole but descriptions by containment. A description with "default" is junk
// unless it has the full phrase "default device".
bool isJunkDevice(const OutputDeviceInfo& device) {
    const std::string n = ascii::lower(device.name);
    const std::string d = ascii::lower(device.description);
    if (n == "auto" || n == "openal" || n == "teams")
        return true;
    if (has(d, "autoselect") || has(d, "teams"))
        return true;
    if (has(d, "default") && !has(d, "default device"))
        return true;
    return has(d, "openal");
}

// Stricter than isValidDevice(): the name is also searched for parts, so "my-virtual-sink" is
// refused here though isValidDevice() looks at the name only as a whole.
bool isValidOutputDevice(const OutputDeviceInfo& device) {
    const std::string n = ascii::lower(device.name);
    if (hasAny(n, {"default", "system", "virtual"}))
        return false;
    return isValidDevice(n, ascii::lower(device.description));
}

bool isValidDevice(const std::string& lowerName, const std::string& lowerDescription) {
    const std::string n = ascii::lower(lowerName);
    if (n == "auto" || n == "openal" || n == "autoselect" || n == "default" ||
        lowerDescription.empty())
        return false;
    return !hasAny(ascii::lower(lowerDescription),
                   {"cadefault", "teams", "zoom", "iphone", "openal", "default"});
}

// Text in brackets wins over the text around it, and several bracketed parts are joined: "Headset
// (USB Audio) (Rear)" gives "usb audio rear". Without brackets the whole cleaned text is the name;
// empty text stays empty.
std::string extractExactDeviceName(const std::string& text) {
    if (text.empty())
        return {};
    std::string s = ascii::lower(collapseSpaces(text));
    for (std::string_view mark : {"®", "™", "©", "–", "•", "_"})
        eraseAll(s, mark);
    // Erasing a mark that stood between spaces leaves two of them, so the text is collapsed again:
    // "usb ® audio" becomes "usb audio".
    s = collapseSpaces(s);
    std::vector<std::string> parts;
    for (size_t open = s.find('('); open != std::string::npos; open = s.find('(', open)) {
        const size_t close = s.find(')', open + 1);
        // An unclosed bracket ends the scan; the parts found before it still count.
        if (close == std::string::npos)
            break;
        if (close > open + 1)
            parts.push_back(collapseSpaces(s.substr(open + 1, close - open - 1)));
        open = close + 1;
    }
    if (parts.empty())
        return s;
    std::string joined;
    for (const auto& part : parts)
        joined += (joined.empty() ? "" : " ") + part;
    return collapseSpaces(joined);
}

// Containment either way is enough. Otherwise the words are compared as sets, so a repeated word
// counts once.
bool isMatchingDevice(const std::string& inputLabel, const std::string& outputDescription) {
    const std::string x = extractExactDeviceName(inputLabel);
    const std::string y = extractExactDeviceName(outputDescription);
    if (has(x, y) || has(y, x))
        return true;
    const auto xs = words(x);
    const auto ys = words(y);
    const std::set<std::string> xSet(xs.begin(), xs.end());
    const std::set<std::string> ySet(ys.begin(), ys.end());
    if (xSet.empty() || ySet.empty())
        return false;
    size_t common = 0;
    for (const auto& w : ySet)
        common += xSet.count(w);
    // At least half of the description's distinct words, rounded up, must occur in the label: with
    // three words, (3 + 1) / 2 = 2 are needed. Only the description sets the threshold, so
    // swapping the arguments can change the answer.
    return common >= (ySet.size() + 1) / 2;
}

namespace {

bool tracedDeviceMatch(const InputDeviceInfo& input, const OutputDeviceInfo& output,
                       const PairingTrace& trace) {
    const bool match = isMatchingDevice(input.label, output.description);
    if (trace)
        trace(input, output, match);
    return match;
}

}  // namespace

// The search stops at the first match, so list order decides between several candidates and
// `trace` doesn't hear of the pairs after it.
std::optional<InputDeviceInfo> inputMatching(const std::vector<InputDeviceInfo>& inputs,
                                             const OutputDeviceInfo& output,
                                             const PairingTrace& trace) {
    for (const auto& input : inputs)
        if (tracedDeviceMatch(input, output, trace))
            return input;
    return std::nullopt;
}

std::optional<OutputDeviceInfo> outputMatching(const std::vector<OutputDeviceInfo>& outputs,
                                               const InputDeviceInfo& input,
                                               const PairingTrace& trace) {
    for (const auto& output : outputs)
        if (tracedDeviceMatch(input, output, trace))
            return output;
    return std::nullopt;
}

// Order and letter case don't matter, and descriptions aren't looked at: a device whose
// description alone changed leaves the lists equal.
bool listsEqualByName(const std::vector<OutputDeviceInfo>& a,
                      const std::vector<OutputDeviceInfo>& b) {
    if (a.size() != b.size())
        return false;
    std::set<std::string> as, bs;
    for (const auto& d : a)
        as.insert(ascii::lower(d.name));
    for (const auto& d : b)
        bs.insert(ascii::lower(d.name));
    return as == bs;
}

// Two passes let an exact label win over an earlier partial one: for "Headset", the entries
// "Headset 2" and "Headset" give the second one's id. Both passes compare case-sensitively.
std::string findWebRtcDeviceId(const std::vector<WebRtcDeviceEntry>& entries,
                               const std::string& name, const std::string& kind) {
    for (const auto& e : entries)
        if (e.kind == kind && e.label == name)
            return e.deviceId;
    // An empty label is contained in any name, so unlabelled entries are skipped, or the first of
    // them would match.
    for (const auto& e : entries)
        if (e.kind == kind && !e.label.empty() && (has(e.label, name) || has(name, e.label)))
            return e.deviceId;
    return {};
}

namespace {

template <class Device>
std::string deviceListLog(const std::string& title, const std::vector<Device>& list) {
    std::string text = title + ", count " + std::to_string(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        text += (i ? "," : "") + std::string("\n[") + std::to_string(i) +
                "]: label=" + deviceLabel(list[i]) + ", id=" + deviceId(list[i]);
    return text;
}

// The list through a cleaner of the utilities, which knows devices as id and label.
template <class Device, class Cleaner>
std::vector<Device> cleanedDevices(const std::vector<Device>& devices, Cleaner clean) {
    std::vector<AudioDeviceEntry> entries;
    for (const auto& d : devices)
        entries.push_back({deviceId(d), deviceLabel(d)});
    // Devices are rebuilt from id and label by position, so both device structs must keep their
    // identifier as the first field and their shown text as the second.
    std::vector<Device> out;
    for (const auto& e : clean(entries))
        out.push_back({e.id, e.label});
    return out;
}

// The rotation moves one entry and keeps the order of the rest: [A, B, C] with C's id becomes [C,
// A, B]. The id must match exactly, letter case included; an id not in the list changes nothing.
template <class Device>
void putDeviceFirst(std::vector<Device>& list, const std::string& id) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const Device& d) { return deviceId(d) == id; });
    if (it != list.end())
        std::rotate(list.begin(), it, it + 1);
}

}  // namespace

std::string buildOutputDeviceListLog(const std::string& title,
                                     const std::vector<OutputDeviceInfo>& list) {
    return deviceListLog(title, list);
}

std::string buildInputDeviceListLog(const std::string& title,
                                    const std::vector<InputDeviceInfo>& list) {
    return deviceListLog(title, list);
}

std::vector<OutputDeviceInfo> filterOutputs(const std::vector<OutputDeviceInfo>& devices) {
    return cleanedDevices(devices, filterOutputDevices);
}

std::vector<InputDeviceInfo> filterInputs(const std::vector<InputDeviceInfo>& devices) {
    return cleanedDevices(devices, filterInputDevices);
}

void putSystemFirst(std::vector<OutputDeviceInfo>& list, const std::string& systemName) {
    putDeviceFirst(list, systemName);
}

void putSystemFirst(std::vector<InputDeviceInfo>& list, const std::string& systemId) {
    putDeviceFirst(list, systemId);
}

// A guess from the label alone: a listed maker's name is enough, even when the label says nothing
// about the connection.
bool looksLikeBluetoothMicrophone(const std::string& label) {
    return hasAny(ascii::lower(label),
                  {"airpods", "airpod", "beats", "sony", "bose", "jabra", "sennheiser", "jbl",
                   "skullcandy", "plantronics", "logitech", "bluetooth", "bt", "wireless"});
}

}  // namespace vennari
