#include "app/utils/device_filters_utils.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

template <size_t N>
bool containsAny(const std::string& text, const std::string_view (&words)[N]) {
    return std::any_of(std::begin(words), std::end(words),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

// "mic" as a whole word: not a letter, digit or underscore on either side.
bool hasWordMic(const std::string& text) {
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find("mic"); at != std::string::npos; at = text.find("mic", at + 1)) {
        const bool before = at > 0 && isWord(text[at - 1]);
        const bool after = at + 3 < text.size() && isWord(text[at + 3]);
        if (!before && !after)
            return true;
    }
    return false;
}

// The built-in audio chips' own device names, which name their inputs and outputs alike.
constexpr std::string_view kBuiltInChips[] = {"realtek high definition audio",
                                              "conexant isst audio",
                                              "synaptics audio",
                                              "cirrus logic audio",
                                              "idt audio",
                                              "tempo audio",
                                              "ess audio",
                                              "waves audio",
                                              "maxxaudio audio"};

constexpr std::string_view kSystemOutput[] = {"realtek(r)",
                                              "speakers (realtek",
                                              "speakers (intel",
                                              "speakers (conexant",
                                              "speakers (synaptics",
                                              "speakers (cirrus logic",
                                              "speakers (idt",
                                              "speakers (tempo",
                                              "speakers (ess",
                                              "speakers (nvidia",
                                              "speakers (waves",
                                              "speakers (maxxaudio)",
                                              "speakers (usb advanced audio device)",
                                              "surface omnisonic speakers"};

constexpr std::string_view kBuiltInInput[] = {"built-in mic",
                                              "built-in microphone",
                                              "integrated mic",
                                              "integrated microphone",
                                              "internal mic",
                                              "internal microphone",
                                              "microphone array",
                                              "system mic",
                                              "realtek",
                                              "high definition audio",
                                              "smart sound technology",
                                              "microphone (realtek",
                                              "microphone (intel",
                                              "microphone (conexant",
                                              "microphone (synaptics",
                                              "microphone (cirrus logic",
                                              "microphone (idt",
                                              "microphone (tempo",
                                              "microphone (ess",
                                              "microphone (nvidia",
                                              "microphone (waves",
                                              "microphone (maxxaudio)",
                                              "microphone (usb advanced audio device)",
                                              "surface stereo microphones"};

constexpr std::string_view kPreferredInput[] = {"microphone array",
                                                "microphone (realtek",
                                                "realtek",
                                                "smart sound technology",
                                                "high definition audio",
                                                "array mic",
                                                "microphone (usb advanced audio device)",
                                                "surface stereo microphones"};

bool isSystemOutput(const std::string& text) {
    return containsAny(text, kSystemOutput) || containsAny(text, kBuiltInChips);
}

bool isBuiltInInput(const std::string& text) {
    return containsAny(text, kBuiltInInput) || containsAny(text, kBuiltInChips);
}

}  // namespace

std::vector<AudioDeviceEntry> filterOutputDevices(const std::vector<AudioDeviceEntry>& devices) {
    std::vector<AudioDeviceEntry> kept;
    for (const auto& device : devices) {
        const std::string text = ascii::lower(device.label);
        if (containsAny(text, {"zoom", "teams", "autoselect", "default"}))
            continue;
        const bool micHint = text.find("microphone") != std::string::npos || hasWordMic(text);
        if (micHint && !containsAny(text, {"speakers", "headphones", "output", "playback"}))
            continue;
        if (std::any_of(kept.begin(), kept.end(),
                        [&](const AudioDeviceEntry& k) { return k.id == device.id; }))
            continue;
        kept.push_back(device);
    }
    std::vector<AudioDeviceEntry> system, external;
    for (const auto& device : kept)
        (isSystemOutput(ascii::lower(device.label)) ? system : external).push_back(device);
    if (system.empty())
        return kept;

    auto find = [&](auto&& test) {
        return std::find_if(system.begin(), system.end(),
                            [&](const AudioDeviceEntry& d) { return test(ascii::lower(d.label)); });
    };
    auto preferred =
        find([](const std::string& t) { return startsWith(t, "speakers (realtek(r) audio"); });
    if (preferred == system.end()) {
        preferred = find([](const std::string& t) {
            return startsWith(t, "speakers (usb advanced audio device)") ||
                   startsWith(t, "surface omnisonic speakers");
        });
    }
    if (preferred == system.end())
        preferred = find([](const std::string& t) { return startsWith(t, "speakers"); });
    if (preferred == system.end()) {
        preferred = find(
            [](const std::string& t) { return t.find("realtek(r) audio") != std::string::npos; });
    }
    std::vector<AudioDeviceEntry> ordered;
    if (preferred != system.end())
        ordered.push_back(*preferred);
    for (auto it = system.begin(); it != system.end(); ++it) {
        if (it != preferred)
            ordered.push_back(*it);
    }
    ordered.insert(ordered.end(), external.begin(), external.end());
    return ordered;
}

std::vector<AudioDeviceEntry> filterInputDevices(const std::vector<AudioDeviceEntry>& devices) {
    if (devices.empty())
        return {};
    std::vector<AudioDeviceEntry> kept;
    std::vector<std::string> seen;
    for (const auto& device : devices) {
        const std::string text = ascii::lower(ascii::trimmed(device.label));
        if (containsAny(text, {"zoom", "teams", "default", "auto", "autoselect", "cadefault",
                               "iphone", "loopback", "monitor", "stereo mix"})) {
            continue;
        }
        const bool looksOutput =
            containsAny(text, {"speakers", "headphones", "output", "playback"});
        const bool looksInput =
            containsAny(text, {"microphone", "mic", "input", "record", "headset"});
        if (looksOutput && !looksInput)
            continue;
        if (std::find(seen.begin(), seen.end(), text) != seen.end())
            continue;
        seen.push_back(text);
        kept.push_back(device);
    }
    std::vector<AudioDeviceEntry> ordered, external;
    for (const auto& device : kept) {
        (isBuiltInInput(ascii::lower(ascii::trimmed(device.label))) ? ordered : external)
            .push_back(device);
    }
    if (ordered.empty())
        return kept;
    ordered.insert(ordered.end(), external.begin(), external.end());
    for (std::string_view keyword : kPreferredInput) {
        auto it = std::find_if(ordered.begin(), ordered.end(), [&](const AudioDeviceEntry& d) {
            return ascii::lower(ascii::trimmed(d.label)).find(keyword) != std::string::npos;
        });
        if (it == ordered.end())
            continue;
        if (it != ordered.begin())
            std::rotate(ordered.begin(), it, it + 1);
        break;
    }
    return ordered;
}

}  // namespace vennari
