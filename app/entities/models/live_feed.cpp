#include "app/entities/models/live_feed.h"

#include "app/entities/models/json_table.h"

namespace vennari {
namespace {

const JsonTable<LiveFeed>& liveFeedTable() {
    using L = LiveFeed;
    static const JsonTable<L> t = JsonTable<L>()
                                      .add("callId", &L::callId)
                                      .add("callIdDirection", &L::callIdDirection)
                                      .add("status", &L::status)
                                      .add("userId", &L::userId)
                                      .add("userRole", &L::userRole)
                                      .add("direction", &L::direction)
                                      .add("duration", &L::duration)
                                      .add("createdAt", &L::createdAt)
                                      .add("answeredAt", &L::answeredAt)
                                      .add("callerPhoneNumber", &L::callerPhoneNumber)
                                      .add("callerName", &L::callerName)
                                      .add("calleePhoneNumber", &L::calleePhoneNumber)
                                      .add("calleeName", &L::calleeName)
                                      .add("queueName", &L::queueName)
                                      .add("queueNumber", &L::queueNumber)
                                      .add("interactionId", &L::interactionId)
                                      .add("deviceType", &L::deviceType)
                                      .add("phoneType", &L::phoneType)
                                      .add("contactId", &L::contactId)
                                      .add("campaignName", &L::campaignName)
                                      .add("campaignId", &L::campaignId)
                                      .add("campaignCallOutcome", &L::campaignCallOutcome)
                                      .add("callType", &L::callType)
                                      .add("callScope", &L::callScope)
                                      .add("queueCallExtension", &L::queueCallExtension)
                                      .add("accessType", &L::accessType)
                                      .add("selectedUsers", &L::selectedUsers)
                                      .add("teamSupervisor", &L::teamSupervisor)
                                      .add("teamSupervisors", &L::teamSupervisors)
                                      .add("cdrCallId", &L::cdrCallId)
                                      .add("transfered", &L::transfered)
                                      .add("action", &L::action)
                                      .add("destCallId", &L::destCallId)
                                      .add("managerId", &L::managerId)
                                      .add("mode", &L::mode)
                                      .add("isMissed", &L::isMissed)
                                      .add("response", &L::response)
                                      .add("userDDI", &L::userDDI);
    return t;
}

}  // namespace

Json LiveFeed::toJson() const {
    return liveFeedTable().write(*this);
}

}  // namespace vennari
