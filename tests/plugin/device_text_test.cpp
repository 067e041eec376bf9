// The text rules the players and the audio manager's exports share: endpoint-id recognition,
// device-name matching, JSON device lists and wide-text conversion.
#include <gtest/gtest.h>

#include "plugin/device_list_json.h"
#include "plugin/device_names.h"
#include "plugin/wide_text.h"

namespace vennari_kit {
namespace {

// C++ doubles each backslash here, so the text starts with two backslashes, a question mark and
// one more backslash. After the SWD#MMDEVAPI# prefix comes the bare endpoint id, then "#" and a
// class GUID; the reduction test below expects only the middle part.
const std::string kInterfacePath =
    "\\\\?\\SWD#MMDEVAPI#{0.0.0.00000000}.{8f5e3e4a-1c2b-4d5e-9f60-123456789abc}"
    "#{e6327cad-dcec-4949-ae8a-991e976a79d2}";

TEST(DeviceNames, EndpointIdsAreToldFromFriendlyNames) {
    // The two recognisers differ: a lower-case prefix without braces counts as an endpoint id for
    // ring but not for DTMF, so one cannot stand in for the other.
    const struct {
        std::string name;
        bool ring, dtmf;
    } cases[] = {
        {kInterfacePath, true, true},
        {"{0.0.0.00000000}.{8f5e3e4a-1c2b-4d5e-9f60-123456789abc}", true, true},
        {"swd#mmdevapi#abc", true, false},
        {"{abcdefgh}", false, false},           // ten characters in braces: a friendly name
        {"{abcdefghijklmnopqrs}", true, true},  // 21 characters with braces
        {"Speakers (Realtek(R) Audio)", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRingEndpointId(c.name), c.ring) << c.name;
        EXPECT_EQ(isDtmfEndpointId(c.name), c.dtmf) << c.name;
    }
}

TEST(DeviceNames, AnUnresolvedInterfacePathIsReducedToTheBareEndpointId) {
    EXPECT_EQ(nameFromEndpointIdText(kInterfacePath),
              "{0.0.0.00000000}.{8f5e3e4a-1c2b-4d5e-9f60-123456789abc}");
    // Without the MMDEVAPI prefix, each "#" becomes a blank instead; text with neither comes back
    // unchanged.
    EXPECT_EQ(nameFromEndpointIdText("USB#Headset#Left"), "USB Headset Left");
    EXPECT_EQ(nameFromEndpointIdText("x"), "x");
}

TEST(DeviceNames, LongNamesMatchTheTruncatedDeviceNameByPrefix) {
    const std::string stored = "Headset Earphone (Jabra Evolve2";  // 31 characters, as stored
    ASSERT_EQ(stored.size(), 31u);
    const std::vector<std::string> devices = {"Speakers (Realtek(R) Audio)", "", stored};
    // Starts as true so that the exact match has to write false into it.
    bool prefix = true;
    EXPECT_EQ(findDeviceByName(devices, stored, &prefix), 2);
    EXPECT_FALSE(prefix);
    EXPECT_EQ(findDeviceByName(devices, stored + " 65 UC)", &prefix), 2);
    EXPECT_TRUE(prefix);
    EXPECT_EQ(findDeviceByName(devices, "Speakers (Realtek(R)"),
              -1);  // short names need an exact match
    EXPECT_EQ(findDeviceByName(devices, "Speakers (Realtek(R) Audio)"), 0);
    // The empty entry at index 1 is a prefix of every text, so this long name also proves that an
    // empty device name is not taken as a match.
    EXPECT_EQ(findDeviceByName(devices, "Nothing like any device at all, really"), -1);
}

TEST(DeviceListJson, ObjectsHoldIdThenNameWithoutBlanksAndEscapeTheirTexts) {
    EXPECT_EQ(deviceListJson({}), L"[]");
    const std::vector<AudioDeviceInfo> devices = {
        {L"{0.0.0.00000000}.{a}", L"Speakers", L"", false},
        {L"id\\2", L"Studio \"Mic\"\ttab\x01", L"", false},
    };
    EXPECT_EQ(deviceListJson(devices),
              L"[{\"id\":\"{0.0.0.00000000}.{a}\",\"name\":\"Speakers\"},"
              L"{\"id\":\"id\\\\2\",\"name\":\"Studio \\\"Mic\\\"\\ttab\\u0001\"}]");
}

TEST(WideText, RoundTripsAcrossThePlanes) {
    // Covers UTF-8 sequences of two, three and four bytes; the last character, U+1F3A7, needs a
    // surrogate pair where wchar_t has 16 bits.
    const std::string utf8 = "Kopfh\xC3\xB6rer \xE2\x80\x93 \xF0\x9F\x8E\xA7";
    EXPECT_EQ(toUtf8(fromUtf8(utf8)), utf8);
    EXPECT_EQ(fromUtf8("plain"), L"plain");
    // 0xFF never occurs in valid UTF-8. It turns into one U+FFFD, which is EF BF BD in UTF-8, and
    // the text around it survives.
    EXPECT_EQ(toUtf8(fromUtf8("bad \xFF byte")), "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace vennari_kit
