// MergeContactBloc: the contact merge's state holder. It holds the contact the form wanted to
// save (left) and one similar stored contact (right), the user's choice of side for each field,
// and writes the merged contact with one update onto the contact that remains; when both
// contacts already exist the other one is deleted afterwards. Only the fields the user chose are
// sent, so the remaining contact keeps the rest; phones go by their names, not their positions.
// Owned by the merge screen's face; UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/bloc/contact_field.h"
#include "app/features/contacts/data/contact_model.h"
#include "app/features/contacts/data/non_crm_values.h"
#include "app/graphql/generated/schema_inputs.h"

namespace vennari {

namespace merge {
enum class EContactStatus { eInitial, eInProgress, eSuccess, eExactMatch, ePartialMatch, eFailure };

// The fourteen rows of the merge: the form's fields, in the screen's order.
using Field = ContactField;
constexpr int kFieldCount = static_cast<int>(kContactFieldCount);
// The row's label, as the screen shows it ("Title", "Primary phone", ...).
const char* labelOf(Field field);
// The phone names a product-stored contact uses, slot by slot.
constexpr std::array<const char*, 3> kPhoneNames{"Primary phone", "Mobile phone", "Other phone"};
}  // namespace merge

struct MergeContactState {
    Contact newContact;
    Contact existingContact;
    merge::EContactStatus status = merge::EContactStatus::eInitial;
    std::optional<std::string> responseText;
    // true: the form's (edited) contact remains; false or unset: the existing one.
    std::optional<bool> isPrincipalContact;
    // true: the merged contact is "Private"; false: "Shared".
    bool isContactShare = false;
    // One choice per row: true takes the form's contact's value, false the existing contact's,
    // unset is not chosen.
    std::array<std::optional<bool>, merge::kFieldCount> choices{};
    // Every outcome is news to the screen, also a second equal one.
    uint64_t serial = 0;

    std::optional<bool> choice(merge::Field field) const {
        return choices[static_cast<size_t>(field)];
    }
    static MergeContactState initial(Contact newContact, Contact existingContact);
    bool operator==(const MergeContactState&) const = default;
};

struct InitMergeContactEvent {};
struct PrincipalContactChangedEvent {
    bool value = false;
};
struct ShareContactChangedEvent {
    bool value = false;
};
// One row's choice (the Title, First Name, ... events of the screen, one per row).
struct MergeFieldChangedEvent {
    merge::Field field = merge::Field::title;
    bool value = false;
};
struct MergeSubmitContactEvent {};

// What the merge updates and deletes through; the review's chain by default.
struct MergeContactSaver {
    std::function<QCoro::Task<Result<NonCrmValues>>(graphql::InputNonCrmUpdateContactInput)> update;
    std::function<QCoro::Task<Result<bool>>(std::string)> remove;
};

class MergeContactBloc final : public Bloc<MergeContactState> {
public:
    static constexpr const char* kNoPrincipal =
        "Please select a principal contact to merge against";
    static constexpr const char* kNoSharedRights =
        "You do not have sufficient privileges to merge and delete a shared contact";
    static constexpr const char* kMergeFailed = "The contacts could not be merged";

    MergeContactBloc(Contact newContact, Contact existingContact, MergeContactSaver saver = {});

    // The update of the merged contact: the chosen fields, the remaining contact's id, the type
    // and the form's entity.
    graphql::InputNonCrmUpdateContactInput prepareContact() const;

    // The texts of a row, left (the form's contact) and right (the existing contact, its phones
    // formatted); none where the side has no such value.
    std::optional<std::string> newValue(merge::Field field) const;
    std::optional<std::string> existingValue(merge::Field field) const;

    // Why "Merge and Delete" may not send now (a toast), or none when it may.
    std::optional<std::string> submitRefusal(bool admin) const;
    // First name, last name and primary phone are chosen.
    bool canSubmit() const;

private:
    using Emit = Emitter<MergeContactState>;
    QCoro::Task<> onSubmit(MergeSubmitContactEvent e, Emit emit);
    void emitStatus(Emit& emit, merge::EContactStatus status, std::optional<std::string> text);

    MergeContactSaver _saver;
    void onInitMergeContact(InitMergeContactEvent, Emit emit);
    void onMergeFieldChanged(MergeFieldChangedEvent e, Emit emit);
};

}  // namespace vennari
