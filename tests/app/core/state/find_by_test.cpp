#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/state/find_by.h"

namespace vennari {
namespace {

struct Listed {
    std::string id;
    int page = 0;
};

TEST(FindBy, NamesTheFirstEntryWithTheKeyOrNone) {
    const std::vector<Listed> entries{{"a", 1}, {"b", 1}, {"a", 2}, {"", 3}};
    struct Case {
        const char* key;
        const Listed* found;
    };
    for (const auto& c : {Case{"a", &entries[0]}, Case{"b", &entries[1]}, Case{"", &entries[3]},
                          Case{"c", nullptr}, Case{"A", nullptr}})
        EXPECT_EQ(findBy(entries, &Listed::id, std::string(c.key)), c.found) << '"' << c.key << '"';
    EXPECT_EQ(findBy(std::vector<Listed>{}, &Listed::id, std::string("a")), nullptr);
    EXPECT_EQ(findBy(entries, &Listed::page, 2), &entries[2]);
}

}  // namespace
}  // namespace vennari
