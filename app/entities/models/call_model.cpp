/*
 * Turns a row of the call-history search into JSON or into a Call, and a page of rows into JSON.
 * Writing goes through one key table per type, which pairs each JSON key with a struct member, so
 * a key is added or renamed there. The conversion to a Call does not use the tables: it parses the
 * creation time, then copies members one by one, so a new member has to be added to it separately.
 */
#include "app/entities/models/call_model.h"

#include "app/entities/models/json_table.h"

namespace vennari {

namespace {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Key and member names differ in one place: typename_ goes under "__typename".
const JsonTable<CallModel>& callModelTable() {
    using M = CallModel;
    static const JsonTable<M> t = JsonTable<M>()
                                      .add("id", &M::id)
                                      .add("callId", &M::callId)
                                      .add("__typename", &M::typename_)
                                      .add("status", &M::status)
                                      .add("userId", &M::userId)
                                      .add("recorded", &M::recorded)
                                      .add("direction", &M::direction)
                                      .add("duration", &M::duration)
                                      .add("recordingDuration", &M::recordingDuration)
                                      .add("transcribedText", &M::transcribedText)
                                      .add("createdAt", &M::createdAt)
                                      .add("answeredAt", &M::answeredAt)
                                      .add("callerPhoneNumber", &M::callerPhoneNumber)
                                      .add("callerName", &M::callerName)
                                      .add("calleePhoneNumber", &M::calleePhoneNumber)
                                      .add("calleeName", &M::calleeName)
                                      .add("queueName", &M::queueName)
                                      .add("interactionId", &M::interactionId)
                                      .add("deviceType", &M::deviceType)
                                      .add("phoneType", &M::phoneType)
                                      .add("contactMapping", &M::contactMapping)
                                      .add("user", &M::user)
                                      .add("caller", &M::caller)
                                      .add("callee", &M::callee)
                                      .add("categoryId", &M::categoryId)
                                      .add("category", &M::category)
                                      .add("consentGranted", &M::consentGranted);
    return t;
}

const JsonTable<CallListResult>& callListTable() {
    using L = CallListResult;
    static const JsonTable<L> t = JsonTable<L>()
                                      .add("items", &L::items)
                                      .add("csvData", &L::csvData)
                                      .add("totalCount", &L::totalCount);
    return t;
}

}  // namespace

Json CallModel::toJson() const {
    return callModelTable().write(*this);
}

// user, caller and callee are not carried over, and members of Call that a row has no source for,
// such as callerExtension, keep their defaults.
Call CallModel::toEntity() const {
    const auto created = parseDateTime(createdAt);
    // This check must come before the initialiser below, which dereferences created.
    if (!created)
        throw JsonConversionError("CallModel: createdAt is not a date-time: " + createdAt);
    // Designated initialisers must follow Call's declaration order; these are its first thirteen
    // members. answeredAt is a plain string in the row, so the Call's optional always holds a
    // value, even when that text is empty.
    Call c{.callId = callId,
           .id = id,
           .typeName = typename_,
           .status = status,
           .userId = userId,
           .isRecorded = recorded,
           .direction = direction,
           .duration = duration,
           .recordingDuration = recordingDuration,
           .transcribedText = transcribedText,
           .createdAt = *created,
           .answeredAt = answeredAt,
           .contactMapping = contactMapping};
    c.callerPhoneNumber = callerPhoneNumber;
    c.callerName = callerName;
    c.calleePhoneNumber = calleePhoneNumber;
    c.calleeName = calleeName;
    c.queueName = queueName;
    c.interactionId = interactionId;
    c.deviceType = deviceType;
    c.phoneType = phoneType;
    c.categoryId = categoryId;
    c.category = category;
    c.consentGranted = consentGranted;
    return c;
}

Json CallListResult::toJson() const {
    return callListTable().write(*this);
}

}  // namespace vennari
