#include "app/sip/dialog/request_sender.h"

#include "app/sip/dialog.h"
#include "app/sip/request_sender.h"
#include "app/sip/ua.h"

namespace vennari::sip {

DialogRequestSender::DialogRequestSender(std::shared_ptr<Dialog> dialog, std::shared_ptr<OutgoingRequest> request,
                                         std::shared_ptr<EventManager> eventHandlers)
    : _dialog(std::move(dialog)), _ua(_dialog->_ua), _request(std::move(request)), _eventHandlers(std::move(eventHandlers)) {}
// TODO
void DialogRequestSender::send() {}
// TODO
void DialogRequestSender::receiveResponse(const std::shared_ptr<IncomingResponse>&) {}

}  // namespace vennari::sip
