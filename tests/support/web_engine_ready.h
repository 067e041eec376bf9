// Sets the web engine up before the application object exists, as every test with a web view
// needs: it shares its contexts with the window's and runs without its sandbox (the tests run
// as root). Included by one source of a test executable, which asserts kWebEngineReady before
// it opens a page.
#pragma once

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QByteArray>

namespace vennari::test {
namespace {
const bool kWebEngineReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngineQuick::initialize();
    return true;
}();
}  // namespace
}  // namespace vennari::test
