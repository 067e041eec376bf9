// Environment every test process starts with: where the sources and the build are, and the
// offscreen Qt platform. Called first by the test mains.
#pragma once

namespace vennari::test {
void prepareTestEnvironment();
}
