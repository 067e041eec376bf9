#pragma once
// AutoNote: a note the service's AI generated from a call's transcript, with its review status.
#include "app/entities/models/json_fields.h"

namespace vennari {

struct AutoNote {
    OptText userCallDataId;
    OptText accountId;
    OptText templateId;
    OptText transcriptId;
    OptText contactId;
    OptText status;
    OptText autonote;
    OptText createdBy;
    OptText createdOn;
    OptText updatedBy;
    OptText updatedOn;

    bool operator==(const AutoNote&) const = default;
    static AutoNote fromJson(const Json& map);
    // Each key only when set.
    Json toJson() const;
    AutoNote copyWith(OptText status) const;

    // The status compared without regard to case; an absent status makes every one false.
    bool isPending() const { return is("pending"); }
    bool isGenerated() const { return is("generated"); }
    bool isAccepted() const { return is("accepted"); }
    bool isRejected() const { return is("rejected"); }
    bool isFailed() const { return is("failed"); }
    bool isNotFound() const { return is("not_found"); }

private:
    bool is(std::string_view value) const;
};

}  // namespace vennari
