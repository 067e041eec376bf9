// OPEN IN CRM's hand-over to the browser extension: the browser opens the record only when the
// bridge did not report the message as sent within its wait, and each tap keeps its own wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/features/contacts/presentation/crm_hand_over.h"
#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

class CrmHandOverTest : public ::testing::Test {
protected:
    CrmBridge bridge() {
        CrmBridge b;
        b.listenSent = [this](std::function<void()> onSent) {
            const size_t index = listeners.size();
            listeners.push_back(std::move(onSent));
            return Subscription([this, index] { listeners[index] = nullptr; });
        };
        b.send = [this](const BrowserExtensionContentStateEvent& event) { sent.push_back(event); };
        return b;
    }
    void reportSent() {
        for (auto& listener : listeners)
            if (listener)
                listener();
    }
    size_t listening() const {
        size_t n = 0;
        for (const auto& listener : listeners)
            n += listener ? 1 : 0;
        return n;
    }

    FakeClock clock;
    std::vector<std::function<void()>> listeners;
    std::vector<BrowserExtensionContentStateEvent> sent;
    std::vector<std::string> opened;
    const CrmRecord record{"https://crm.example.com/lead/7", "Lead", "Ann", "Lee"};
};

TEST_F(CrmHandOverTest, TheBrowserOpensOnlyWhenTheExtensionDidNotTakeTheRecord) {
    CrmHandOver handOver(clock, bridge(),
                         [this](const std::string& url) { opened.push_back(url); });

    // Taken by the extension: the browser stays shut, the listener ends with the wait.
    handOver.open(record);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].toJson()["data"]["deeplinkUrl"], record.link);
    EXPECT_EQ(sent[0].toJson()["data"]["firstName"], "Ann");
    reportSent();
    clock.advance(CrmHandOver::kReplyWait);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(listening(), 0u);
    EXPECT_EQ(handOver.pending(), 0u);

    // Not taken: nothing before the wait ends, the browser once after it.
    handOver.open(record);
    clock.advance(CrmHandOver::kReplyWait - 1ms);
    EXPECT_TRUE(opened.empty());
    clock.advance(1ms);
    EXPECT_EQ(opened, std::vector<std::string>{record.link});
    EXPECT_EQ(listening(), 0u);
}

TEST_F(CrmHandOverTest, TwoTapsWaitEachOnTheirOwn) {
    CrmHandOver handOver(clock, bridge(),
                         [this](const std::string& url) { opened.push_back(url); });
    handOver.open(record);
    clock.advance(2s);
    handOver.open({"https://crm.example.com/lead/8", "Lead", "Bo", "Ng"});
    clock.advance(1s);
    EXPECT_EQ(opened, std::vector<std::string>{record.link});
    // The second tap's message is sent before its own wait ends.
    reportSent();
    clock.advance(3s);
    EXPECT_EQ(opened, std::vector<std::string>{record.link});
}

TEST_F(CrmHandOverTest, WithoutABridgeTheBrowserOpensAtOnceAndAnEndedHandOverOpensNothing) {
    {
        CrmHandOver handOver(clock, {}, [this](const std::string& url) { opened.push_back(url); });
        handOver.open(record);
        EXPECT_EQ(opened, std::vector<std::string>{record.link});
    }
    opened.clear();
    {
        CrmHandOver handOver(clock, bridge(),
                             [this](const std::string& url) { opened.push_back(url); });
        handOver.open(record);
    }
    clock.advance(5s);
    EXPECT_TRUE(opened.empty());
}

TEST(CrmEntityColor, LowerCaseHexOfTheArgbValue) {
    // The default colour 0xFF60627B of an unknown CRM, as the extension reads it.
    EXPECT_EQ(CrmHandOver::entityColorHex("https://unknown.example.com/x", "Lead"), "ff60627b");
    EXPECT_EQ(CrmHandOver::entityColorHex("https://cls5.bullhornstaffing.com/x", "Lead"),
              "ffaa6699");
}

}  // namespace
}  // namespace vennari
