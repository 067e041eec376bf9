// The keypad tab comes forward when the application comes back from the background with a call
// live (a call ringing while the window was hidden brings it back), and only then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/features/home/bloc/resume_to_call.h"
#include "app/services/lifecycle_events.h"

namespace vennari {
namespace {

class FakeLifecycle final : public AppLifecycleEvents {
public:
    std::shared_ptr<void> listen(std::function<void()> onResume,
                                 std::function<void()> onPause) override {
        auto entry = std::make_shared<Entry>(Entry{std::move(onResume), std::move(onPause)});
        _entries.push_back(entry);
        return entry;
    }
    void pause() { deliver(&Entry::onPause); }
    void resume() { deliver(&Entry::onResume); }

private:
    struct Entry {
        std::function<void()> onResume, onPause;
    };
    void deliver(std::function<void()> Entry::*which) {
        for (const auto& weak : _entries)
            if (auto entry = weak.lock(); entry && (*entry).*which)
                ((*entry).*which)();
    }
    std::vector<std::weak_ptr<Entry>> _entries;
};

TEST(ResumeToCall, ShowsTheCallOnlyWhenComingBackWithALiveCall) {
    struct Case {
        const char* name;
        // "p": to the background, "r": back, "c"/"n": a call is live / none from then on.
        std::string steps;
        int shown;
    };
    const Case cases[] = {
        {"a call rang while hidden", "cpr", 1},       {"back without a call", "npr", 0},
        {"a resume that followed no pause", "cr", 0}, {"two resumes after one pause", "cprr", 1},
        {"hidden twice with the call", "cprpr", 2},   {"the call ended while hidden", "cpnr", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLifecycle lifecycle;
        bool live = false;
        int shown = 0;
        ResumeToCall resume(
            lifecycle, [&] { return live; }, [&] { ++shown; });
        for (char step : c.steps) {
            if (step == 'p')
                lifecycle.pause();
            else if (step == 'r')
                lifecycle.resume();
            else
                live = step == 'c';
        }
        EXPECT_EQ(shown, c.shown);
    }
    FakeLifecycle lifecycle;
    int shown = 0;
    {
        ResumeToCall gone(
            lifecycle, [] { return true; }, [&] { ++shown; });
        lifecycle.pause();
    }
    lifecycle.resume();
    EXPECT_EQ(shown, 0) << "acted after its screen had gone";
}

}  // namespace
}  // namespace vennari
