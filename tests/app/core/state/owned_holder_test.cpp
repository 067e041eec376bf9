#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/core/state/owned_holder.h"

namespace vennari {
namespace {

// Counts its closes; starts at 7; `set` emits a state.
class CountingCubit : public Cubit<int> {
public:
    explicit CountingCubit(int* closes) : Cubit("CountingCubit", 7), _closes(closes) {}
    void set(int value) { emit(value); }
    void close() override {
        if (!isClosed())
            ++*_closes;
        Cubit::close();
    }

private:
    int* _closes;
};

TEST(OwnedHolder, FollowsItsHolderAndClosesItWhenItGoesOrIsReplaced) {
    int firstCloses = 0;
    int secondCloses = 0;
    std::vector<int> seen;
    CountingCubit* first = nullptr;
    {
        OwnedHolder<CountingCubit> owned;
        EXPECT_FALSE(owned);
        EXPECT_EQ(owned.state(), 0);  // a default state while there is no holder
        first = &owned.own(std::make_unique<CountingCubit>(&firstCloses),
                           [&](const int& state) { seen.push_back(state); });
        ASSERT_TRUE(owned);
        EXPECT_EQ(owned.get(), first);
        EXPECT_EQ(owned.state(), 7);
        owned->set(1);
        EXPECT_EQ(seen, std::vector<int>{1});
        EXPECT_EQ(owned.state(), 1);

        // A second holder: the first is closed and no longer followed.
        owned.own(std::make_unique<CountingCubit>(&secondCloses),
                  [&](const int& state) { seen.push_back(10 + state); });
        EXPECT_EQ(firstCloses, 1);
        owned->set(2);
        EXPECT_EQ(seen, (std::vector<int>{1, 12}));
        EXPECT_EQ(secondCloses, 0);
    }
    EXPECT_EQ(secondCloses, 1);
    EXPECT_EQ(firstCloses, 1);
}

}  // namespace
}  // namespace vennari
