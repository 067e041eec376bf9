/*
 * Builds a Dialog that holds its owning session, that session's user agent and the state it is
 * given, without reading the message or the type. Updating, ending and receiving do nothing, the
 * in-dialog check answers false, and creating or sending a request throws NotSupportedError.
 */
#include "app/sip/dialog.h"

#include "app/sip/rtc_session.h"
#include "app/sip/ua.h"

namespace vennari::sip {

// TODO
std::shared_ptr<Dialog> Dialog::create(RTCSession& owner, IncomingMessage& message, const std::string& type, int state) {
  return std::make_shared<Dialog>(owner, message, type, state);
}
// In the initialisers owner means the parameter, which hides the member of that name.
Dialog::Dialog(RTCSession& owner, IncomingMessage&, const std::string&, int state)
    : owner(&owner), _ua(&owner.ua), state(state) {}
// TODO
void Dialog::update(IncomingMessage&, const std::string&) {}
// TODO
void Dialog::terminate() {}
// TODO
std::shared_ptr<OutgoingRequest> Dialog::sendRequest(SipMethod, DialogRequestOptions) {
  throw NotSupportedError("sendRequest");
}
// TODO
void Dialog::receiveRequest(const std::shared_ptr<IncomingRequest>&) {}
// TODO
std::shared_ptr<OutgoingRequest> Dialog::_createRequest(SipMethod, const std::vector<std::string>&,
                                                        const std::optional<std::string>&) {
  throw NotSupportedError("createRequest");
}
// TODO
bool Dialog::_checkInDialogRequest(const std::shared_ptr<IncomingRequest>&) { return false; }

}  // namespace vennari::sip
