#include "tests/support/test_env.h"

#include "tests/support/crash_stack.h"

#include <cstdlib>
#include <string>
#if !defined(_WIN32)
#include <unistd.h>
#endif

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
    writeStackOnCrash();
    setDefault("VENNARI_SOURCE_DIR", VENNARI_SOURCE_DIR_DEFAULT);
    setDefault("VENNARI_BINARY_DIR", VENNARI_BINARY_DIR_DEFAULT);
    setDefault("QT_QPA_PLATFORM", "offscreen");
#if !defined(_WIN32)
    // The sign-in screen's web engine refuses to start its sandbox as root, where the tests
    // (and the application processes they start) may run.
    if (geteuid() == 0)
        setDefault("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // One GStreamer plug-in registry for every test process and the binaries they start: those
    // binaries get a fresh home each, where GStreamer would scan every plug-in again (about half a
    // second of CPU a start). GStreamer writes the file aside and renames it into place.
    if (const char* build = std::getenv("VENNARI_BINARY_DIR"))
        setDefault("GST_REGISTRY_1_0",
                   (std::string(build) + "/test-gstreamer-registry.bin").c_str());
#endif
}

}  // namespace vennari::test
