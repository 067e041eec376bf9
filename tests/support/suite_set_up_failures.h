// A suite whose SetUpTestSuite fails has its cases skipped by GoogleTest, and a skipped case's
// "[  SKIPPED ]" line is what ctest counts as not run: the failure of a world that never came
// up would pass as a skip. Installed by the test mains, this makes each such case fail with the
// set-up's failure instead.
#pragma once

namespace vennari::test {
// Call once, after InitGoogleTest (the result printer must come first).
void failCasesOfFailedSuiteSetUps();
}  // namespace vennari::test
