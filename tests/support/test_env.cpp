#include "tests/support/test_env.h"

#include <cstdlib>

namespace vennari::test {
namespace {

void setDefault(const char* name, const char* value) {
#if defined(_WIN32)
    if (!std::getenv(name))
        _putenv_s(name, value);
#else
    setenv(name, value, 0);
#endif
}

}  // namespace

void prepareTestEnvironment() {
    setDefault("VENNARI_SOURCE_DIR", VENNARI_SOURCE_DIR_DEFAULT);
    setDefault("VENNARI_BINARY_DIR", VENNARI_BINARY_DIR_DEFAULT);
    setDefault("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace vennari::test
