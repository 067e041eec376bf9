// The writers of product-stored (Private and Shared) contacts: create and update for the
// add/edit form (ContactRemoteDataSourceImpl), the address-book import
// (ImportContactRemoteDataSourceImpl), and create, update and delete for the similar-contact
// review and the merge (ReviewMergeRemoteDataSourceImpl), with the forwarding use cases and
// repositories in front of them.
//
// Each operation sends one mutation and reads its answer into a Result: a refused save is a
// Failure with the service's message, an accepted one a Success carrying NonCrmValues, after the
// first saved contact has been read back into the local store. Errors of the request itself
// reach the caller. The form sends allowPartialMatchContact false, so that similar stored
// contacts come back for review; the review and the merge, which run after the user has seen
// them, send true. No state between calls; UI thread; owned by their callers.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/features/contacts/data/contact_model.h"
#include "app/features/contacts/data/non_crm_values.h"
#include "app/graphql/generated/schema_inputs.h"

namespace vennari {

namespace graphql {
struct MutationNonCrmUpsertContactResult;
struct MutationNonCrmDeleteContactResult;
}  // namespace graphql

class ContactService;

// The answer of a create, update or import. On success the first saved id (when there is one)
// is read back into the local store through `service`; that never changes the result.
QCoro::Task<Result<NonCrmValues>> readUpsertAnswer(
    graphql::MutationNonCrmUpsertContactResult answer, std::shared_ptr<ContactService> service);
Result<bool> readDeleteAnswer(const graphql::MutationNonCrmDeleteContactResult& answer);

// The contact as a user without CRM access may store it: the listed fields of its own map,
// with the entity "Local".
graphql::InputNonCrmCreateContactInput localOnlyContact(
    const graphql::InputNonCrmCreateContactInput& contact);
graphql::InputNonCrmUpdateContactInput localOnlyContact(
    const graphql::InputNonCrmUpdateContactInput& contact);

class ContactRemoteDataSourceImpl {
public:
    // Without a service, one of its own.
    explicit ContactRemoteDataSourceImpl(std::shared_ptr<ContactService> service = {});

    // `localOnly`: the user has no access to CRM contacts, so the contact is stored as "Local".
    QCoro::Task<Result<NonCrmValues>> addContact(graphql::InputNonCrmCreateContactInput contact,
                                                 bool localOnly);
    QCoro::Task<Result<NonCrmValues>> updateContact(graphql::InputNonCrmUpdateContactInput contact,
                                                    bool localOnly);

private:
    std::shared_ptr<ContactService> _service;
};

// Sharing: the chosen private contacts rewritten with the type "Shared", in one update.
// The update input of a contact being shared: its own fields with the type "Shared", the
// entity "Local" when it has none, and always a phones list and an address map.
graphql::InputNonCrmUpdateContactInput shareInputOf(const Contact& contact);
class ShareContactRemoteDataSourceImpl {
public:
    QCoro::Task<Result<NonCrmValues>> shareContacts(
        std::vector<graphql::InputNonCrmUpdateContactInput> contacts);
};

class ImportContactRemoteDataSourceImpl {
public:
    // All contacts in one request, in their order.
    QCoro::Task<Result<NonCrmValues>> importContacts(
        std::vector<graphql::InputNonCrmCreateContactInput> contacts);
};

class ReviewMergeRemoteDataSourceImpl {
public:
    // The flag is not read: the review always allows partial matches.
    QCoro::Task<Result<NonCrmValues>> addContact(graphql::InputNonCrmCreateContactInput contact,
                                                 bool unused);
    QCoro::Task<Result<NonCrmValues>> updateContact(graphql::InputNonCrmUpdateContactInput contact,
                                                    bool unused);
    QCoro::Task<Result<bool>> deleteContact(std::string id);
};

// A link of a chain that forwards each call unchanged to the next one: the form's repository
// and use case, and the review's use case. The calls take what the next link takes (the form's
// a local-only flag after the contact, the review's nothing more).
template <class Next>
class ForwardingContactWriter {
public:
    explicit ForwardingContactWriter(std::shared_ptr<Next> next) : _next(std::move(next)) {}
    template <class... Flags>
    QCoro::Task<Result<NonCrmValues>> addContact(graphql::InputNonCrmCreateContactInput contact,
                                                 Flags... flags) {
        auto forwarded = _next->addContact(std::move(contact), flags...);
        co_return co_await std::move(forwarded);
    }
    template <class... Flags>
    QCoro::Task<Result<NonCrmValues>> updateContact(graphql::InputNonCrmUpdateContactInput contact,
                                                    Flags... flags) {
        auto forwarded = _next->updateContact(std::move(contact), flags...);
        co_return co_await std::move(forwarded);
    }
    QCoro::Task<Result<bool>> deleteContact(std::string id) {
        auto forwarded = _next->deleteContact(std::move(id));
        co_return co_await std::move(forwarded);
    }

private:
    std::shared_ptr<Next> _next;
};

// The form's chain.
using NonCrmContactRepositoryImpl = ForwardingContactWriter<ContactRemoteDataSourceImpl>;
using AddContactUseCase = ForwardingContactWriter<NonCrmContactRepositoryImpl>;

// The review's and the merge's chain, each made by its screen: the repository drops the flag
// the remote does not read.
class ReviewMergeRepositoryImpl {
public:
    explicit ReviewMergeRepositoryImpl(std::shared_ptr<ReviewMergeRemoteDataSourceImpl> remote);
    QCoro::Task<Result<NonCrmValues>> addContact(graphql::InputNonCrmCreateContactInput contact);
    QCoro::Task<Result<NonCrmValues>> updateContact(graphql::InputNonCrmUpdateContactInput contact);
    QCoro::Task<Result<bool>> deleteContact(std::string id);

private:
    std::shared_ptr<ReviewMergeRemoteDataSourceImpl> _remote;
};
using ReviewMergeContactUseCase = ForwardingContactWriter<ReviewMergeRepositoryImpl>;

}  // namespace vennari
