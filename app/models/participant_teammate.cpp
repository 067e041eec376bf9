// The teammate factories of Participant.
#include "app/features/contacts/domain/entities/teammate.h"
#include "app/models/participant.h"

namespace vennari {
namespace {

// Common end of both factories. imageUrl is always set, with empty text for a teammate who has
// none.
Participant teammateParticipant(const teammates::Teammate& t, const std::string& dialled) {
    Participant p = Participant::reachedAt(dialled, t.firstName, t.lastName, t.id,
                                           ParticipantTypeEnum::Teammate);
    p.imageUrl = t.imageUrl.value_or("");
    p.data = t.toJson();
    return p;
}

}  // namespace

Participant Participant::fromTeammate(const teammates::Teammate& t) {
    // Only a missing extension throws; one that is present but empty passes.
    if (!t.extension)
        throw ParticipantArgumentError("Teammate must have at least one phone number");
    return teammateParticipant(t, *t.extension);
}

Participant Participant::fromTeammateByNumber(const teammates::Teammate& t) {
    std::string dialled;
    // A present extension wins over the listed numbers even when it is empty.
    if (t.extension)
        dialled = *t.extension;
    else if (t.phoneNumbers && !t.phoneNumbers->empty())
        dialled = t.phoneNumbers->front().number;
    return teammateParticipant(t, dialled);
}

Json Participant::makeCallParticipant(const teammates::Teammate& t, std::string_view number) {
    // The given number replaces the extension for dialling only: fromTeammate below still requires
    // an extension, and the nested data still shows it as the number.
    const std::string dialled = number.empty() ? t.extension.value_or("") : std::string(number);
    // Built through fromTeammate, so a teammate without an extension fails here as there.
    Json data = fromTeammate(t).toJson();
    // Absent names go out through orNull, and no entity or external id is given.
    return participant_detail::callParticipantMap(
        dialled, ParticipantTypeEnum::Teammate, json_fields::orNull(t.firstName),
        json_fields::orNull(t.lastName), "", t.id, std::nullopt, std::move(data));
}

}  // namespace vennari
