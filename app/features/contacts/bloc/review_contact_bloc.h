// ReviewContactBloc: the similar-contact review's state holder. It holds the contact the form
// wanted to save and the similar stored contacts; "Ignore and Save" creates (or, for a contact
// with an id, updates) the form's contact with partial matches allowed, and a similar contact can
// be deleted. Owned by the review's face; UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/data/contact_model.h"
#include "app/features/contacts/data/non_crm_values.h"
#include "app/graphql/generated/schema_inputs.h"

namespace vennari {

namespace review {
enum class EContactStatus { eInitial, eInProgress, eSuccess, eFailure };
}

struct ReviewContactState {
    Contact newContact;
    review::EContactStatus status = review::EContactStatus::eInitial;
    std::optional<std::string> responseText;
    std::vector<Contact> contactsList;
    std::optional<std::string> contactId;
    std::optional<std::string> contactName;
    std::optional<std::string> phoneNumber;
    // Every outcome is news to the screen, also a second equal one.
    uint64_t serial = 0;
    bool operator==(const ReviewContactState&) const = default;
};

struct InitReviewSimilarContactEvent {};
struct DeleteReviewSimilarContactEvent {
    std::string contactId;
};
struct IgnoreSubmitContactEvent {};

// What the review saves and deletes through; the review's own chain by default.
struct ReviewContactSaver {
    std::function<QCoro::Task<Result<NonCrmValues>>(graphql::InputNonCrmCreateContactInput)> add;
    std::function<QCoro::Task<Result<NonCrmValues>>(graphql::InputNonCrmUpdateContactInput)> update;
    std::function<QCoro::Task<Result<bool>>(std::string)> remove;
};

class ReviewContactBloc final : public Bloc<ReviewContactState> {
public:
    static constexpr const char* kSaved = "Contact saved successfully";
    static constexpr const char* kDeleted = "Contact deleted successfully";
    static constexpr const char* kSaveFailed = "The contact could not be saved";
    static constexpr const char* kDeleteFailed = "Failed to delete contact";

    ReviewContactBloc(Contact newContact, std::vector<Contact> similar,
                      ReviewContactSaver saver = {});

    graphql::InputNonCrmCreateContactInput prepareContact() const;
    graphql::InputNonCrmUpdateContactInput prepareUpdateContact() const;

    // The text a refused delete shows: the "details" of the JSON object in its message.
    static std::string deleteFailureText(const std::string& message);

private:
    using Emit = Emitter<ReviewContactState>;
    QCoro::Task<> onIgnore(IgnoreSubmitContactEvent e, Emit emit);
    QCoro::Task<> onDelete(DeleteReviewSimilarContactEvent e, Emit emit);
    void emitStatus(Emit& emit, review::EContactStatus status, std::optional<std::string> text);

    std::vector<Contact> _similar;
    ReviewContactSaver _saver;
    void onInitReviewSimilarContact(InitReviewSimilarContactEvent, Emit emit);
};

}  // namespace vennari
