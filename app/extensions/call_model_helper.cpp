/*
 * Builds a call-history entry from one JSON row. The two times are settled first, because they
 * decide whether the row gives an entry at all; the other fields are then copied with a default or
 * left unset when the key is absent.
 */
#include "app/extensions/call_model_helper.h"

#include <cstdio>

#include "app/extensions/string_extension.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

using namespace json_fields;

std::optional<CallModel> toCallModel(const Json& log) {
    // One instant serves both defaults, so a row with neither time starts and is answered at the
    // same moment.
    const DateTime now = nowDateTime();
    const auto createdOn = optText(log, "created_on");
    const auto answeredOn = optText(log, "answered_on");
    // An absent time counts as now, while a present one is normalised: "2024-05-01
    // 10:00:00.123000" becomes "2024-05-01 10:00:00.123Z".
    const std::string startText =
        createdOn ? replaceLastThreeZerosToZ(*createdOn) : toDefaultText(now, true);
    const std::string answerText =
        answeredOn ? replaceLastThreeZerosToZ(*answeredOn) : toDefaultText(now, true);
    auto start = parseDateTime(startText);
    auto answer = parseDateTime(answerText);
    if (!start && !answer) {
        std::fprintf(stderr,
                     "toCallModel: no readable time, left out: created_on %s, answered_on %s\n",
                     startText.c_str(), answerText.c_str());
        return std::nullopt;
    }
    // From here on exactly one of the two may be missing; it takes the other's value, so both can
    // be dereferenced below.
    if (!start || !answer) {
        std::fprintf(stderr, "toCallModel: unparsable time: created_on %s, answered_on %s\n",
                     startText.c_str(), answerText.c_str());
        if (!start)
            start = answer;
        else
            answer = start;
    }

    CallModel m;
    // The row's own id wins, then the call data id, then an empty text.
    m.id = optText(log, "id").value_or(optText(log, "user_call_data_id").value_or(""));
    m.callId = textOr(log, "call_id", "");
    m.typename_ = textOr(log, "call_type", "internal");
    m.status = optFlag(log, "is_missed_call").value_or(false) ? "MISSED" : "COMPLETED";
    m.recorded = optFlag(log, "is_recorded").value_or(false);
    if (auto d = optText(log, "direction")) {
        // Upper-cases ASCII letters alone, independent of the locale: "inbound" becomes "INBOUND".
        for (char& c : *d)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        m.direction = *d;
    }
    m.createdAt = toDefaultText(*start, false);
    m.answeredAt = toDefaultText(*answer, false);
    m.duration = optTruncated(log, "duration");
    // The user is the caller and the contact the callee, whatever the direction.
    m.callerPhoneNumber = PhoneNumberFormatter::formatPhoneNumber(textOr(log, "user_number", ""));
    m.calleePhoneNumber =
        PhoneNumberFormatter::formatPhoneNumber(textOr(log, "contact_number", ""));
    m.callerName = optText(log, "user_name");
    m.calleeName = optText(log, "contact_name");
    m.userId = optText(log, "vennari_user_id");
    m.recordingDuration = optReal(log, "recording_duration");
    m.deviceType = optText(log, "device_type");
    m.phoneType = m.deviceType;
    const auto contactId = optText(log, "contact_id");
    // Either half is enough for a mapping, and the missing half becomes an empty text. With
    // neither, the mapping stays unset.
    if (contactId || m.calleeName)
        m.contactMapping = ContactMapping{contactId.value_or(""), m.calleeName.value_or("")};
    m.categoryId = optText(log, "category_id");
    m.category = optText(log, "category_name");
    m.consentGranted = optFlag(log, "consent_granted");
    return m;
}

}  // namespace vennari
