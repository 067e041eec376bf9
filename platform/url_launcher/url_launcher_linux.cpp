#include <QDesktopServices>
#include <QUrl>

#include "platform/url_launcher/url_launcher.h"

namespace vennari::platform {
namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override {
        const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
        return address.isValid() && !address.scheme().isEmpty() &&
               QDesktopServices::openUrl(address);
    }
};

}  // namespace

std::unique_ptr<UrlOpener> createUrlOpener() {
    return std::make_unique<DesktopUrlOpener>();
}

}  // namespace vennari::platform
