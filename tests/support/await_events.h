// The pause of a test's polling loop that ends as soon as anything arrives.
#pragma once

#include <chrono>

namespace vennari::test {

// Handles the loop's next events, waiting for one for at most `most`: the pause between two
// looks at a condition that another thread or process changes without posting anything here.
void awaitEvents(std::chrono::milliseconds most);

}  // namespace vennari::test
