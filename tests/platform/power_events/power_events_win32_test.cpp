// What each power and session message means, without a window: the cases the window's own test
// does not reach (messages that are not ours).
#include <gtest/gtest.h>

#include <windows.h>

#include <wtsapi32.h>

#include "platform/power_events/power_events_win32.h"

namespace vennari::platform {
namespace {

TEST(PowerMessages, OtherPowerEventsAndOtherMessagesAreLeftToTheWindow) {
    for (WPARAM event : {WPARAM(PBT_APMPOWERSTATUSCHANGE), WPARAM(10), WPARAM(0)}) {
        const auto meaning = interpretPowerMessage(WM_POWERBROADCAST, event, 0);
        EXPECT_FALSE(meaning.handled) << event;
    }
    EXPECT_FALSE(interpretPowerMessage(WM_SIZE, PBT_APMSUSPEND, 0).handled);
    const auto logon = interpretPowerMessage(WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 0);
    EXPECT_TRUE(logon.handled);
    EXPECT_FALSE(logon.event);
    EXPECT_EQ(logon.answer, 0);
}

TEST(PowerMessages, ASettingTooShortForItsValueSendsNothing) {
    POWERBROADCAST_SETTING setting{};
    setting.PowerSetting = {
        0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
    setting.DataLength = 1;
    const auto meaning = interpretPowerMessage(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
                                               reinterpret_cast<LPARAM>(&setting));
    EXPECT_TRUE(meaning.handled);
    EXPECT_FALSE(meaning.event);
    EXPECT_EQ(meaning.answer, TRUE);
}

}  // namespace
}  // namespace vennari::platform
