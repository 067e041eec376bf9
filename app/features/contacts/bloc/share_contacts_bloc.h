// ShareContactsBloc: the "SHARE WITH ORGANIZATION" panel's state holder over the user's private
// contacts: the search over them, the selection (in the order chosen) and the share of at most
// 50 at a time, which rewrites each chosen contact with the type "Shared". Owned by the panel;
// UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/data/contact_model.h"
#include "app/features/contacts/data/non_crm_values.h"
#include "app/graphql/generated/schema_inputs.h"

namespace vennari {

enum class ShareContactStateKind { initial, loaded, loading, success, error };

struct ShareContactState {
    ShareContactStateKind kind = ShareContactStateKind::initial;
    std::vector<Contact> shown;
    std::vector<std::string> selected;  // ids, in the order chosen
    std::string message;
    // Every state is news to the panel (the same text shown twice is two notices).
    uint64_t serial = 0;
    std::vector<std::string> sharedIds;  // success: the contacts the service made "Shared"
    bool operator==(const ShareContactState&) const = default;
};

namespace share {
struct LoadContactsEvent {};
struct SearchContactsEvent {
    std::string text;
};
struct SelectSingleContactEvent {
    std::string id;
};
struct RemoveSingleContactEvent {
    std::string id;
};
struct SelectAllContactEvent {};
struct ClearAllContactEvent {};
struct ShareContactsEvent {};
}  // namespace share

class ShareContactsBloc final : public Bloc<ShareContactState> {
public:
    static constexpr size_t kMaxShare = 50;
    static constexpr const char* kShared = "Contacts shared successfully";
    static constexpr const char* kTooMany = "You can select up to 50 contacts at a time";
    using Share = std::function<QCoro::Task<Result<NonCrmValues>>(
        std::vector<graphql::InputNonCrmUpdateContactInput>)>;

    // `share` defaults to the service's update mutation.
    explicit ShareContactsBloc(std::vector<Contact> offered, Share share = {});

private:
    using Emit = Emitter<ShareContactState>;
    void emitWith(Emit& emit, ShareContactStateKind kind, std::string message = {});
    QCoro::Task<> onShare(share::ShareContactsEvent e, Emit emit);

    std::vector<Contact> _offered;
    std::vector<Contact> _shown;
    std::vector<std::string> _selected;
    Share _share;
    uint64_t _serial = 0;
    void onLoadContacts(share::LoadContactsEvent, Emit emit);
    void onSearchContacts(share::SearchContactsEvent e, Emit emit);
    void onSelectSingleContact(share::SelectSingleContactEvent e, Emit emit);
    void onRemoveSingleContact(share::RemoveSingleContactEvent e, Emit emit);
    void onSelectAllContact(share::SelectAllContactEvent, Emit emit);
    void onClearAllContact(share::ClearAllContactEvent, Emit emit);
};

// What a share's answer tells the user, and whether the panel closes.
struct ShareOutcome {
    bool done = false;
    std::string message;
};
ShareOutcome shareOutcome(const NonCrmValues& values);

}  // namespace vennari
