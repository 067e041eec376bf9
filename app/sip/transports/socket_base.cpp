#include "app/sip/transports/socket_base.h"

#include <utility>

#include "app/sip/syntax/sip_logger.h"

namespace vennari::sip {

void SIPUASocketBase::connectionOpened() {
    _closed = false;
    _connected = true;
    sipLogger().d(_kind + " " + description() + " connected");
    if (onconnect)
        onconnect();
}

void SIPUASocketBase::reportEnd(int code, std::string reason) {
    if (_endReported)
        return;
    _endReported = true;
    sipLogger().d(_kind + " " + description() + " closed");
    if (ondisconnect)
        ondisconnect(this, false, code, std::move(reason));
}

bool SIPUASocketBase::beginClose() {
    sipLogger().d("disconnect()");
    if (_closed)
        return false;
    _closed = true;
    _connected = false;
    return true;
}

}  // namespace vennari::sip
