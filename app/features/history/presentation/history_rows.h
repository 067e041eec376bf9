// The rows of the call-history lists as the views draw them: every text, date, time, length
// and number formatted here, so that the QML delegates only bind to roles. Each row is a map
// from role name to value (RowListModel's roles); lists are sorted newest first and each row
// knows its day's header and whether it opens or closes its day's card. Stateless.
#pragma once

#include <QString>
#include <QVariantHash>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/entities/models/call.h"
#include "app/entities/models/campaign.h"
#include "app/entities/models/contact.h"
#include "app/entities/models/live_feed.h"
#include "app/entities/models/queue_call.h"
#include "app/entities/models/voicemail.h"
#include "app/features/campaigns/domain/entities/campaign_call.h"
#include "app/features/history/presentation/history_modes.h"

namespace vennari::history {

using Row = QVariantHash;

// The letters of an initials avatar: the first Latin letter of each name, else the fallback
// label, else from the number ("?" when empty, its last two digits, its one digit, or its first
// character when it has none).
QString entityInitials(std::string_view firstName, std::string_view lastName,
                       std::string_view number, std::string_view fallback = {});

// A row's avatar drawn for the contact its mapping names: the contact's initials (the row's own
// where its names give none) in the contact's colour; without a contact, the row's initials in
// the default contact colour. `initials` and `tint` name the row's roles.
void drawContact(Row& row, const std::optional<Contact>& contact, std::string_view number,
                 const char* initials = "initials", const char* tint = "tint");

// The queue chip's colour ("#rrggbb"), the same for a name in any letter case or padding.
QString queueChipColor(std::string_view queueName);

// The live feed's running time: "0m 05s", "1m 05s", "01h 2m 05s" (a day wraps round).
std::string runningTime(long long seconds);

Row directCallRow(const Call& call, bool hasSmsPermission);
Row queueCallRow(const QueueCall& call, bool hasSmsPermission);
Row voicemailRow(const Voicemail& voicemail, bool hasSmsPermission);

// What decides the live feed's supervisor buttons.
struct LiveFeedRights {
    bool supervisorOrAdmin = false;
    bool mwbSetting = false;
    bool mwbPlanRestricted = false;  // the plan lacks monitor, whisper and barge
    std::string ownUserId;
    bool notesInSoftphone = false;  // the user keeps notes and categories in the softphone
};
Row liveFeedRow(const LiveFeed& entry, DateTime now, const LiveFeedRights& rights);

// A campaign of the CAMPAIGNS list: its status pill, the counters the user's role sees and
// whether the user may start or stop it now. `role` is "ADMIN", "SUPERVISOR", "AGENT", ...
Row campaignRow(const Campaign& campaign, const std::string& role, DateTime now);

// The display status of a campaign call, from the service's outcome.
CampaignCallStatus::Value campaignCallStatus(std::string_view outcome);
// Its name for screen readers: "done", "failed", "ongoing" or "upcoming".
QString campaignCallStatusText(CampaignCallStatus::Value status);
// A campaign row avatar's letters: JS for John Smith, MA for Madonna, BOB for Bob, empty
// without a name.
QString campaignInitials(std::string_view name);
// A campaign call of the detail lists. `agent`: the agent's simpler row; `mwbSetting`: the
// company lets supervisors monitor, whisper and barge. The ongoing label counts from `now`.
Row campaignCallRow(const CampaignCall& call, bool agent, bool mwbSetting, DateTime now);
Row upcomingCallRow(const UpcomingCall& call);

// A row with the time it is sorted and grouped by.
struct DatedRow {
    DateTime at;
    Row row;
};
// Newest first, with "day" (the header text: "Today", "March 05", "March 05, 2025"),
// "firstOfDay" and "lastOfDay" set on each row.
std::vector<Row> groupedByDay(std::vector<DatedRow> rows);

}  // namespace vennari::history
