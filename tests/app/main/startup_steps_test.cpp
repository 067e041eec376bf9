// The start-up's settings steps: the ICE-restart preference as the call sessions' setting.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>

#include "app/main/startup_steps.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "platform/preferences/preference_store.h"

namespace vennari {
namespace {

struct IcePreferenceCase {
    const char* name;
    std::optional<platform::PreferenceValue> stored;
    bool applied;
};

void PrintTo(const IcePreferenceCase& c, std::ostream* out) {
    *out << c.name;
}

class IceRestartPreference : public ::testing::TestWithParam<IcePreferenceCase> {};

TEST_P(IceRestartPreference, BecomesTheSessionsSetting) {
    const auto& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = platform::openPlainPreferences(dir.filePath("preferences.bin").toStdString());
    if (c.stored)
        store->set("iceRestart", *c.stored);
    // The opposite first, so that the step is seen to set it.
    sip::RTCSession::enableAutoIceRestart() = !c.applied;
    EXPECT_EQ(IceRestartPrefs::loadAndApplySettings(store.get()), c.applied);
    EXPECT_EQ(sip::RTCSession::enableAutoIceRestart(), c.applied);
    sip::RTCSession::enableAutoIceRestart() = false;
}

INSTANTIATE_TEST_SUITE_P(
    Stored, IceRestartPreference,
    ::testing::Values(IcePreferenceCase{"AbsentIsOff", std::nullopt, false},
                      IcePreferenceCase{"On", platform::PreferenceValue(true), true},
                      IcePreferenceCase{"Off", platform::PreferenceValue(false), false},
                      // Another kind under the key (an older or foreign value) reads as off.
                      IcePreferenceCase{"ATextIsOff", platform::PreferenceValue("true"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IceRestartPreference, WithoutAReadableStoreItIsOff) {
    sip::RTCSession::enableAutoIceRestart() = true;
    EXPECT_FALSE(IceRestartPrefs::loadAndApplySettings(nullptr));
    EXPECT_FALSE(sip::RTCSession::enableAutoIceRestart());
}

}  // namespace
}  // namespace vennari
