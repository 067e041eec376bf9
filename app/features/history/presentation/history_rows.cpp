/*
 * Turns calls, voicemails, live feed entries and campaigns into string-keyed rows of finished
 * text, flags and colours. The builders keep no state: the current time, role and permissions come
 * in as arguments, so running times and rights stand still until a row is built again. Most text
 * is trimmed, formatted and then converted to QString by the small helpers at the top. For a dated
 * list, a row is built first, then drawContact() may replace its initials and add a tint, and
 * groupedByDay() finally sorts the rows and marks where each day begins and ends.
 */
#include "app/features/history/presentation/history_rows.h"

#include <QColor>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/utils/ascii_text.h"
#include "app/utils/contact_color.h"
#include "app/utils/formatter.h"
#include "app/utils/initial_util.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::history {
namespace {

// ASCII letters only; the UTF-8 bytes of an accented letter fall outside both ranges.
bool isLatin(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
QString q(std::string_view s) {
    // The size is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Splits on the space character alone, and runs of spaces give no empty words: "  Ann  Lee "
// becomes "Ann" and "Lee". Callers rely on this when they read the first character of a word.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ' ') {
            if (!word.empty())
                out.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}

// A name counts when it is not empty and not "unknown" in any letter case.
bool isName(std::string_view name) {
    return !name.empty() && ascii::lower(name) != "unknown";
}

// The names an avatar draws: a placeholder contact only when the first name is a real one.
QString avatarInitials(std::string_view first, std::string_view last, std::string_view number,
                       std::string_view fallback) {
    const auto f = ascii::trimmed(first);
    // Without a real first name the last name is dropped as well, and the initials come from the
    // number or the fallback.
    if (f.empty() || f == "Unknown")
        return entityInitials({}, {}, number, fallback);
    return entityInitials(f, ascii::trimmed(last), number, fallback);
}

std::string timeOf(DateTime at) {
    return Formatter::timeFormat12h(toIso8601String(at));
}
// A negative duration counts as zero.
std::string lengthOf(long long seconds) {
    return Formatter::formatCallDurationShort(std::chrono::seconds(std::max(0LL, seconds)));
}
// Empty stays empty, so the row builders can test the result to decide whether there is a number
// to show.
std::string formatted(std::string_view number) {
    return number.empty() ? std::string() : PhoneNumberFormatter::formatPhoneNumber(number);
}

// queueChipColor() takes its hash modulo 9, the number of colours here; the two must change
// together.
constexpr const char* kQueuePalette[] = {"#7c5cfc", "#4f8df7", "#1fafc2", "#17b890", "#3dae5a",
                                         "#f2994a", "#e0658c", "#d9952f", "#9b6be0"};

}  // namespace

QString entityInitials(std::string_view firstName, std::string_view lastName,
                       std::string_view number, std::string_view fallback) {
    // The qualified name is needed: inside this namespace the plain one would find this function
    // first.
    return q(vennari::entityInitials(firstName, lastName, number, fallback));
}

// Overlays a resolved contact on a finished row. Without a contact the initials stay as they are
// and the tint is the default. The two key names are parameters, so a row with more than one
// avatar can be drawn once for each.
void drawContact(Row& row, const std::optional<Contact>& contact, std::string_view number,
                 const char* initials, const char* tint) {
    uint32_t colour = ContactColor::kDefault;
    if (contact) {
        // The initials the builder chose become the fallback, for a contact that has nothing
        // better to offer.
        const QString own = row.value(QString::fromLatin1(initials)).toString();
        row[QString::fromLatin1(initials)] =
            entityInitials(contact->firstName.value_or(""), contact->lastName.value_or(""), number,
                           own.toStdString());
        colour = ContactColor::getContactColor(contact->deeplinkUrl.value_or(""),
                                               contact->entity.value_or(""));
    }
    // Writes the colour as #AARRGGBB, so its alpha is kept.
    row[QString::fromLatin1(tint)] = QColor::fromRgba(colour).name(QColor::HexArgb);
}

// Gives a queue the same colour each time, whatever the case of its name or the spaces around it.
// For "ab" the hash is 97 * 31 + 98 = 3105, and 3105 % 9 = 0 picks the first colour.
QString queueChipColor(std::string_view queueName) {
    const QString name = q(ascii::trimmed(queueName)).toLower();
    quint64 h = 0;
    // Taking the remainder at each step keeps the hash below 2^31, so multiplying by 31 cannot
    // overflow 64 bits.
    for (QChar c : name)
        h = (h * 31 + c.unicode()) % (quint64(1) << 31);
    return QString::fromLatin1(kQueuePalette[h % 9]);
}

// Hours appear only when there are some: 125 gives "2m 05s" and 3661 gives "01h 1m 01s". Negative
// input gives "0m 00s", and whole days are dropped, so 90061 also reads "01h 1m 01s".
std::string runningTime(long long seconds) {
    const long long s = std::max(0LL, seconds) % 86400;
    const long long h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    char text[32];
    if (h > 0)
        std::snprintf(text, sizeof text, "%02lldh %lldm %02llds", h, m, sec);
    else
        std::snprintf(text, sizeof text, "%lldm %02llds", m, sec);
    return text;
}

// Fills the same keys as queueCallRow(), leaving the queue ones empty; a key added to one belongs
// in the other too.
Row directCallRow(const Call& call, bool hasSmsPermission) {
    const std::string contactName =
        ascii::trim(call.contactMapping ? call.contactMapping->contactName.value_or("") : "");
    const bool hasName = !contactName.empty();
    const std::string callee = ascii::trim(call.calleePhoneNumber.value_or(""));
    // The callee's number is preferred and the caller's used only when that is blank. It stays raw
    // for copying and for the initials, with a formatted copy for the title.
    const std::string raw =
        callee.empty() ? ascii::trim(call.callerPhoneNumber.value_or("")) : callee;
    const std::string number = formatted(raw);
    // Missed is tested first, because a missed call is inbound too and would otherwise get the
    // plain inbound arrow.
    const auto direction = call.isMissed()    ? RowDirection::Missed
                           : call.isInbound() ? RowDirection::Inbound
                                              : RowDirection::Outbound;
    const char* label = call.isMissed()    ? "Missed Direct"
                        : call.isInbound() ? "Inbound Direct"
                                           : "Outbound Direct";
    const auto names = call.getContactName();
    const std::string contactId =
        call.contactMapping ? call.contactMapping->contactId.value_or("") : "";
    Row row;
    row["key"] = q(call.callId);
    // The name comes first, then the number, then "Unavailable". The subtitle shows the number
    // only when the title holds a name, so it is not shown twice.
    row["title"] = q(hasName ? contactName : !number.empty() ? number : "Unavailable");
    // The raw number: formatting the formatted text again would turn "Ext: 1042" into a
    // mangled number.
    row["subtitle"] =
        q(hasName && !number.empty() ? PhoneNumberFormatter::formatStaticPhoneNumber(raw)
                                     : std::string(label));
    row["direction"] = int(direction);
    row["initials"] =
        avatarInitials(names.firstName, names.lastName, raw, call.isInbound() ? "IB" : "OB");
    row["time"] = q(timeOf(call.createdAt));
    row["length"] = q(lengthOf(call.duration.value_or(0)));
    row["abandoned"] = false;
    row["queueName"] = QString();
    row["chipColor"] = QString();
    row["number"] = q(raw);
    row["contactId"] = q(contactId);
    // Internal calls cannot be messaged, whatever the permission.
    row["canMessage"] = !call.isInternalCall() && hasSmsPermission;
    row["canOpenContact"] = !contactId.empty();
    return row;
}

Row queueCallRow(const QueueCall& call, bool hasSmsPermission) {
    // The call's own contact name wins whenever it is set; the mapping is read only when it is
    // absent.
    const std::string contactName = ascii::trim(
        call.contactName
            ? *call.contactName
            : (call.contactMapping ? call.contactMapping->contactName.value_or("") : ""));
    // Some callers come with a number in place of a name. "0161 496 0000" has no letter, so it is
    // not taken for a name and the title uses the formatted number.
    const bool hasName =
        isName(contactName) && std::any_of(contactName.begin(), contactName.end(), isLatin);
    const auto parts = hasName ? words(contactName) : std::vector<std::string>{};
    const std::string first = parts.empty() ? "" : parts[0];
    // Only the first two words count, so "Ann Mary Lee" draws its initials from "Ann" and "Mary".
    const std::string last = parts.size() >= 2 ? parts[1] : "";
    const std::string raw = ascii::trim(call.contactNumber);
    const std::string number = formatted(raw);
    const std::string contactId =
        call.contactMapping ? call.contactMapping->contactId.value_or("") : "";
    const std::string queue = ascii::trim(call.queueName);
    Row row;
    row["key"] = q(call.createdAtId);
    row["title"] = q(hasName ? contactName : !number.empty() ? number : "Unavailable");
    row["subtitle"] = q(hasName && !number.empty()
                            ? number
                            : std::string(call.isMissed() ? "Abandoned call" : "Queue call"));
    // A queue call is either missed or inbound here; there is no outbound case.
    row["direction"] = int(call.isMissed() ? RowDirection::Missed : RowDirection::Inbound);
    row["initials"] = avatarInitials(first, last, raw, "IB");
    row["time"] = q(timeOf(call.createdAt));
    // A missed call shows a word in place of its length, and the abandoned flag below goes with
    // it.
    row["length"] = q(call.isMissed() ? "ABANDONED" : lengthOf(call.length.value_or(0)));
    row["abandoned"] = call.isMissed();
    row["queueName"] = q(queue).toUpper();
    // An empty name would still hash to the first colour, so a call without a queue name is given
    // no colour.
    row["chipColor"] = queue.empty() ? QString() : queueChipColor(queue);
    row["number"] = q(raw);
    row["contactId"] = q(contactId);
    row["canMessage"] = hasSmsPermission;
    row["canOpenContact"] = !contactId.empty();
    return row;
}

// Shows the caller id but decides on calling by the separate number field, so a row can show a
// number and still not be callable. The mapped contact's name is preferred, with the caller id
// name behind it.
Row voicemailRow(const Voicemail& voicemail, bool hasSmsPermission) {
    std::string contactName = ascii::trim(
        voicemail.contactMapping ? voicemail.contactMapping->contactName.value_or("") : "");
    if (contactName.empty())
        contactName = ascii::trim(voicemail.callerIdName.value_or(""));
    // Unlike queueCallRow(), no Latin letter is asked for; only an empty name or "unknown" is
    // turned down.
    const bool hasName = isName(contactName);
    const auto parts = hasName ? words(contactName) : std::vector<std::string>{};
    const std::string raw = voicemail.callerId.value_or("");
    const std::string number =
        raw.empty() ? std::string() : PhoneNumberFormatter::formatStaticPhoneNumber(raw);
    const bool hasNumber = voicemail.number.has_value();
    Row row;
    row["key"] = q(voicemail.id);
    row["title"] = q(hasName ? contactName : !number.empty() ? number : "Unknown");
    // Anything but an explicit true counts as new.
    row["isNew"] = voicemail.isRead != true;
    // With neither name nor number the row reads "Unknown" over "Voicemail".
    row["subtitle"] = q(hasName ? number : "Voicemail");
    row["initials"] =
        avatarInitials(parts.empty() ? "" : parts[0], parts.size() >= 2 ? parts[1] : "", raw, "VM");
    row["time"] = q(timeOf(voicemail.createdAt));
    row["length"] = q(lengthOf(voicemail.duration));
    row["number"] = q(raw);
    row["storageId"] = q(voicemail.storageId.value_or(""));
    row["canCall"] = hasNumber;
    // A short number such as "1042", under 8 characters, can be called but not messaged. A
    // voicemail without a number passes this test and depends on the permission alone.
    row["canMessage"] = (!hasNumber || voicemail.number->size() >= 8) && hasSmsPermission;
    return row;
}

// Describes one call in progress as of the given time. The running text does not advance by
// itself; the row has to be built again with a later time.
Row liveFeedRow(const LiveFeed& entry, DateTime now, const LiveFeedRights& rights) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const bool queue = entry.isQueueCall();
    // A queue call is never labelled a campaign call, even if the entry answers yes to both.
    const bool campaign = !queue && entry.isCampaignCall();
    const bool waiting = entry.isPending();
    const auto nameOr = [](const OptText& name) {
        return name && !name->empty() ? *name : std::string("Unavailable");
    };
    // The other party's avatar: a placeholder contact when the name starts with a Latin letter.
    const auto calleeWords = words(ascii::trimmed(entry.calleeName.value_or("")));
    const bool placeholder = !calleeWords.empty() && isLatin(calleeWords[0][0]);
    const std::string calleeNumber = entry.calleePhoneNumber.value_or("");
    // Whole seconds, rounded towards zero; a start slightly ahead of the given time comes out as
    // "0m 00s".
    const auto since = [&](DateTime from) {
        return runningTime(duration_cast<seconds>(now - from).count());
    };
    Row row;
    row["key"] = q(entry.callId);
    row["label"] = QString::fromLatin1(queue ? "Queue Call" : campaign ? "Campaign Call" : "");
    row["callerInitials"] = q(entry.callerInitials());
    row["callerName"] = q(nameOr(entry.callerName));
    // Only the queue's number is formatted; a caller's number is shown as it was received.
    row["callerNumber"] =
        q(queue ? formatted(entry.queueNumber.value_or("")) : entry.callerPhoneNumber.value_or(""));
    row["callerKind"] = QString::fromLatin1(queue ? "queue" : campaign ? "campaign" : "direct");
    // "Ann Lee" gives initials from both words. A callee name that begins with a digit or a plus
    // sign is ignored, and the number decides.
    row["calleeInitials"] =
        placeholder ? entityInitials(calleeWords[0], calleeWords.size() > 1 ? calleeWords[1] : "",
                                     calleeNumber)
                    : entityInitials({}, {}, calleeNumber);
    row["calleeName"] = q(nameOr(entry.calleeName));
    row["calleeNumber"] = q(calleeNumber);
    row["direction"] = int(entry.isInbound() ? RowDirection::Inbound : RowDirection::Outbound);
    row["waiting"] = waiting;
    row["startTime"] = waiting ? QString() : q(timeOf(entry.createdAt));
    // A pending call is timed from its creation and an answered one from its answer: created 65
    // seconds ago and still pending, it reads "Waiting for 1m 05s".
    row["runningTime"] = q(waiting ? "Waiting for " + since(entry.createdAt)
                                   : "Talking for " + since(entry.answeredAt));
    row["deskPhone"] = entry.isDeviceTypeDeskPhone();
    // The user's own desk-phone call takes its notes here when they are kept in the softphone.
    row["deskPhoneNotes"] = entry.isDeviceTypeDeskPhone() && rights.notesInSoftphone &&
                            entry.userId.value_or("") == rights.ownUserId;
    row["mwbPlanRestricted"] = rights.mwbPlanRestricted;
    // Every condition must hold: the plan and the setting allow it, the user is a supervisor or
    // admin, and the call belongs to someone else. Internal calls are left out unless they came
    // through a queue.
    row["mwbEnabled"] = !rights.mwbPlanRestricted && rights.mwbSetting &&
                        rights.supervisorOrAdmin && entry.userId.value_or("") != rights.ownUserId &&
                        !(entry.isInternalCall() && !queue);
    return row;
}

// Roles are compared exactly, in capitals; an unlisted role gets no counters and can neither start
// nor stop a campaign.
Row campaignRow(const Campaign& campaign, const std::string& role, DateTime now) {
    const bool draft = campaign.isDraft == true;
    const bool active = campaign.active == true;
    const bool manager = role == "ADMIN" || role == "SUPERVISOR";
    const auto agents = std::to_string(campaign.agentCount.value_or(0));
    const auto contacts = std::to_string(campaign.contactCount.value_or(0));
    const auto start = parseDateTime(campaign.startDate.value_or(""));
    const auto end = parseDateTime(campaign.endDate.value_or(""));
    Row row;
    row["key"] = q(campaign.campaignId.value_or(""));
    row["name"] = q(campaign.campaignName);
    // Draft outranks active, both here and in the status text, so the two must keep the same
    // order.
    row["status"] = int(draft    ? CampaignStatus::Draft
                        : active ? CampaignStatus::Active
                                 : CampaignStatus::Inactive);
    row["statusText"] = QString::fromLatin1(draft ? "DRAFT" : active ? "ACTIVE" : "INACTIVE");
    row["counters"] = q(role == "AGENT" ? contacts + " Contacts"
                        : manager       ? agents + " Agents | " + contacts + " Contacts"
                                        : std::string());
    // Starting needs both dates, and the time must lie strictly between them: at the exact start
    // or end it is still refused. An active campaign cannot be started again, so canStart and
    // canStop are never both true.
    row["canStart"] = !draft && manager && start && end && !active && now > *start && now < *end;
    row["canStop"] = manager && active;
    return row;
}

// Letter case is ignored but the rest must match exactly: "Call Answered" is done, while "No
// Answer", an empty outcome or any unlisted text counts as failed.
CampaignCallStatus::Value campaignCallStatus(std::string_view outcome) {
    const std::string o = ascii::lower(outcome);
    return o == "call answered" ? CampaignCallStatus::Done
           : o == "in progress" ? CampaignCallStatus::Ongoing
           : o == "upcoming"    ? CampaignCallStatus::Upcoming
                                : CampaignCallStatus::Failed;
}

QString campaignCallStatusText(CampaignCallStatus::Value status) {
    // With no default branch, a compiler can warn when a new status is left out. Failed leaves the
    // switch and shares the final return with any value outside the enum.
    switch (status) {
        case CampaignCallStatus::Done:
            return QStringLiteral("done");
        case CampaignCallStatus::Ongoing:
            return QStringLiteral("ongoing");
        case CampaignCallStatus::Upcoming:
            return QStringLiteral("upcoming");
        case CampaignCallStatus::Failed:
            break;
    }
    return QStringLiteral("failed");
}

// A single word of up to three characters is kept whole, a longer one gives its first two, and
// several words give the first letters of the first two: "Bob" is "BOB", "Sales" is "SA" and "Ann
// Mary Lee" is "AM". An empty name gives an empty text.
QString campaignInitials(std::string_view name) {
    const auto parts = words(name);
    if (parts.empty())
        return {};
    if (parts.size() == 1) {
        // Converted before it is measured and cut, because cutting the UTF-8 bytes could split an
        // accented letter.
        const QString word = q(parts[0]);
        return (word.size() > 3 ? word.left(2) : word).toUpper();
    }
    return (q(parts[0]).left(1) + q(parts[1]).left(1)).toUpper();
}

Row campaignCallRow(const CampaignCall& call, bool agent, bool mwbSetting, DateTime now) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto status = campaignCallStatus(call.outcome);
    const bool ongoing = status == CampaignCallStatus::Ongoing;
    const std::string phoneType = ascii::lower(call.phoneType.value_or(""));
    // Calls on these phones cannot be supervised; the last flag of the row uses this.
    const bool deskPhone = phoneType == "polycom" || phoneType == "yealink";
    const auto orUnknown = [](const OptText& text) {
        return text && !text->empty() ? *text : std::string("Unknown");
    };
    Row row;
    row["key"] = q(call.callId);
    row["upcoming"] = false;
    row["status"] = int(status);
    row["statusText"] = campaignCallStatusText(status);
    row["agentName"] = q(orUnknown(call.userName));
    row["agentInitials"] = campaignInitials(call.userName.value_or(""));
    row["agentNumber"] =
        q(call.campaignDDI && !call.campaignDDI->empty() ? formatted(*call.campaignDDI)
                                                         : std::string("Unknown"));
    row["contactName"] = q(call.contactName);
    row["contactInitials"] = campaignInitials(call.contactName);
    row["contactNumber"] = q(formatted(call.contactPrimaryNumber));
    row["dialledAt"] =
        q(call.dialledAt.empty() ? std::string()
                                 : Formatter::getDayYearMonthDayAndTimeFromDate(call.dialledAt));
    // Only an ongoing call with an event time gets a running time: "In Progress" with an event 125
    // seconds ago reads "In Progress 2m 05s". Otherwise the outcome stands alone.
    row["statusLabel"] =
        q(ongoing && call.eventDateTime
              ? call.outcome + " " +
                    runningTime(duration_cast<seconds>(now - *call.eventDateTime).count())
              : call.outcome);
    // A finished call shows its duration and a failed one its outcome, which is the reason it
    // failed; an upcoming one shows nothing.
    row["trailing"] = q(status == CampaignCallStatus::Done
                            ? Formatter::convertToMinutesSeconds(double(call.duration), true)
                        : ongoing                              ? std::string("Ongoing")
                        : status == CampaignCallStatus::Failed ? call.outcome
                                                               : std::string());
    row["canSupervise"] = !agent && mwbSetting && ongoing && !deskPhone;
    return row;
}

// Carries the same keys as campaignCallRow(), blank where no call exists yet, so views can read
// either kind. The key is the contact's id, as there is no call id to use.
Row upcomingCallRow(const UpcomingCall& call) {
    Row row;
    row["key"] = q(call.contactId);
    row["upcoming"] = true;
    row["status"] = int(CampaignCallStatus::Upcoming);
    row["statusText"] = campaignCallStatusText(CampaignCallStatus::Upcoming);
    row["agentName"] = QString();
    row["agentInitials"] = QString();
    row["agentNumber"] = QString();
    row["contactName"] = q(call.contactName.value_or(""));
    row["contactInitials"] = campaignInitials(call.contactName.value_or(""));
    row["contactNumber"] = q(formatted(call.primaryNumber));
    row["dialledAt"] = QString();
    row["statusLabel"] = QString();
    row["trailing"] = QString();
    row["canSupervise"] = false;
    return row;
}

// Orders rows newest first and flags the edges of each day. Rows dated Tuesday, Tuesday and Monday
// get firstOfDay true, false, true and lastOfDay false, true, true; a lone row gets both. An empty
// list stays empty.
std::vector<Row> groupedByDay(std::vector<DatedRow> rows) {
    // A stable sort keeps rows with equal times in the order they came, so they do not swap places
    // between redraws.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DatedRow& a, const DatedRow& b) { return a.at > b.at; });
    std::vector<Row> out;
    out.reserve(rows.size());
    std::string lastDay;
    for (auto& dated : rows) {
        const std::string day = Formatter::getDayYearMonthDayFromDate(toIso8601String(dated.at));
        // The check for an empty list makes the first row open a day even if its day text is
        // empty, like the initial lastDay.
        const bool first = out.empty() || day != lastDay;
        // That a row closes its day is known only when the next day begins, so the flag is set on
        // the row already stored.
        if (first && !out.empty())
            out.back()["lastOfDay"] = true;
        lastDay = day;
        dated.row["day"] = q(Formatter::dateFormatInDayNMonths(day));
        dated.row["firstOfDay"] = first;
        dated.row["lastOfDay"] = false;
        out.push_back(std::move(dated.row));
    }
    // No later day follows the final row, so it is closed here.
    if (!out.empty())
        out.back()["lastOfDay"] = true;
    return out;
}

}  // namespace vennari::history
