// Links of the URL scheme as any program on the machine may hand them over: the link reader
// never crashes, answers either an event or a reason, and a dial event's number is dialable.
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "app/managers/deeplink_manager.h"
#include "app/utils/link_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QUrl url(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    std::string why;
    const auto event = vennari::DeeplinkManager::eventFor(url, &why);
    if (!event)
        return 0;
    if (const auto* dial = std::get_if<vennari::AppRouteDeepLinkDialEvent>(&*event))
        if (dial->number && !dial->number->empty() &&
            !vennari::link_values::isDialableNumber(*dial->number))
            std::abort();
    return 0;
}
