#include "kit/vennari_kit.h"

namespace vennari {

QCoro::Task<bool> VennariKit::testConnection() {
    auto outcome = co_await _appAudio.invoke("testConnection");
    bool connected = outcome && outcome.value->isSuccess() &&
                     outcome.value->value == channels::EncodableValue(true);
    co_return connected;
}

}  // namespace vennari
