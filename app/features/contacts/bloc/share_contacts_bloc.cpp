/*
 * Offers a list of contacts to tick and sends the ticked ones to the service in one request.
 * Loading and searching fill the shown list from the offered one; the tick handlers change a
 * separate list of ids, so ticks outlive a change of search. These handlers end by emitting a
 * fresh state built from both lists. Sharing looks the ticked ids up among the offered contacts,
 * awaits the service, and turns its answer into one outcome with a text.
 */
#include "app/features/contacts/bloc/share_contacts_bloc.h"

#include <algorithm>
#include <exception>

#include "app/features/contacts/data/non_crm_contact_data_sources.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {

// Joins the names with a space only when both are there: "Ann" and "Lee" give "Ann Lee", a last
// name alone gives "Lee". The last name is dereferenced only after the check has shown it
// non-empty, hence set.
std::string shareNameOf(const Contact& contact) {
    std::string name = contact.firstName.value_or("");
    if (!contact.lastName.value_or("").empty())
        name += (name.empty() ? "" : " ") + *contact.lastName;
    return name;
}

// The service sends every list, most of them empty: an empty list says nothing.
template <class T>
bool has(const std::optional<std::vector<T>>& list) {
    return list && !list->empty();
}

}  // namespace

// The order of the checks decides the answer. Duplicates and validation errors are looked at only
// when no id succeeded, and exact duplicates win over partial ones. With both successes and
// failures, the first branch returns nothing and control falls through to the failed names.
ShareOutcome shareOutcome(const NonCrmValues& values) {
    if (has(values.successIds)) {
        if (!has(values.failedIds))
            return {true, ShareContactsBloc::kShared};
    } else if (has(values.exactDuplicateContacts)) {
        return {false, "exactDuplicateContacts"};
    } else if (has(values.partialDuplicateContacts)) {
        return {false, "partialDuplicateContacts"};
    } else if (has(values.validationErrors)) {
        std::string joined;
        // One message per line, across all errors: {"a", "b"} and {"c"} give "a\nb\nc". An error
        // without messages adds nothing.
        for (const auto& error : *values.validationErrors)
            for (const auto& message : error.messages.value_or(std::vector<std::string>{}))
                joined += (joined.empty() ? "" : "\n") + message;
        return {false, joined};
    }
    if (has(values.failedIds)) {
        // Some or all were not shared: name them, so nothing fails unseen.
        std::string names;
        // Nameless contacts are left out of the list; "unknown" appears only when none of the
        // failed ones has a name.
        for (const auto& failed : *values.failedIds) {
            const std::string name = failed.contact ? shareNameOf(*failed.contact) : std::string();
            if (!name.empty())
                names += (names.empty() ? "" : ", ") + name;
        }
        return {true, "These contacts were not shared: " + (names.empty() ? "unknown" : names)};
    }
    return {false, "The contacts could not be shared"};
}

ShareContactsBloc::ShareContactsBloc(std::vector<Contact> offered, Share share)
    : Bloc("ShareContactsBloc", ShareContactState{}),
      _offered(std::move(offered)),
      _share(std::move(share)) {
    // Calling an empty std::function throws, so the default must be in place before a share event
    // is handled.
    if (!_share)
        _share = [](std::vector<graphql::InputNonCrmUpdateContactInput> inputs) {
            return ShareContactRemoteDataSourceImpl().shareContacts(std::move(inputs));
        };
    on<share::LoadContactsEvent>(&ShareContactsBloc::onLoadContacts);
    on<share::SearchContactsEvent>(&ShareContactsBloc::onSearchContacts);
    on<share::SelectSingleContactEvent>(&ShareContactsBloc::onSelectSingleContact);
    on<share::RemoveSingleContactEvent>(&ShareContactsBloc::onRemoveSingleContact);
    on<share::SelectAllContactEvent>(&ShareContactsBloc::onSelectAllContact);
    on<share::ClearAllContactEvent>(&ShareContactsBloc::onClearAllContact);
    on(&ShareContactsBloc::onShare);
}

void ShareContactsBloc::onLoadContacts(share::LoadContactsEvent, Emit emit) {
    _shown = _offered;
    emitWith(emit, ShareContactStateKind::loaded);
}

// Names match on any part, ignoring ASCII case; a number matches only when the typed text equals
// its e164number in full. An empty text is found in every non-empty name, so it shows each contact
// that has a first or last name.
void ShareContactsBloc::onSearchContacts(share::SearchContactsEvent e, Emit emit) {
    const std::string text = ascii::lower(e.text);
    _shown.clear();
    for (const auto& contact : _offered) {
        const std::string first = ascii::lower(contact.firstName.value_or(""));
        const std::string last = ascii::lower(contact.lastName.value_or(""));
        bool byNumber = false;
        if (contact.phones && !e.text.empty())
            for (const auto& phone : *contact.phones)
                byNumber = byNumber || (phone && phone->e164number == e.text);
        const bool byName = (!first.empty() && first.find(text) != std::string::npos) ||
                            (!last.empty() && last.find(text) != std::string::npos);
        if (byName || byNumber)
            _shown.push_back(contact);
    }
    emitWith(emit, ShareContactStateKind::loaded);
}

// Ids are kept in ticking order and without repeats, which the size limit in onShare relies on as
// its count.
void ShareContactsBloc::onSelectSingleContact(share::SelectSingleContactEvent e, Emit emit) {
    if (std::find(_selected.begin(), _selected.end(), e.id) == _selected.end())
        _selected.push_back(e.id);
    emitWith(emit, ShareContactStateKind::loaded);
}

void ShareContactsBloc::onRemoveSingleContact(share::RemoveSingleContactEvent e, Emit emit) {
    std::erase(_selected, e.id);
    emitWith(emit, ShareContactStateKind::loaded);
}

// Adds to the ticks instead of replacing them: with A ticked and a search showing B and C, the
// result is A, B, C.
void ShareContactsBloc::onSelectAllContact(share::SelectAllContactEvent, Emit emit) {
    for (const auto& contact : _shown)
        if (std::find(_selected.begin(), _selected.end(), contact.id) == _selected.end())
            _selected.push_back(contact.id);
    emitWith(emit, ShareContactStateKind::loaded);
}

void ShareContactsBloc::onClearAllContact(share::ClearAllContactEvent, Emit emit) {
    _selected.clear();
    emitWith(emit, ShareContactStateKind::loaded);
}

// The serial grows with each emission, so two states with the same lists and text still differ in
// it.
void ShareContactsBloc::emitWith(Emit& emit, ShareContactStateKind kind, std::string message) {
    emit(ShareContactState{kind, _shown, _selected, std::move(message), ++_serial});
}

QCoro::Task<> ShareContactsBloc::onShare(share::ShareContactsEvent, Emit emit) {
    // While the state is loading, a further request is dropped without an emission.
    if (_selected.empty() || state().kind == ShareContactStateKind::loading)
        co_return;
    // Exactly kMaxShare ticks still pass. The check comes before the loading state, so a refusal
    // sends nothing and keeps the ticks.
    if (_selected.size() > kMaxShare) {
        emitWith(emit, ShareContactStateKind::error, kTooMany);
        co_return;
    }
    emitWith(emit, ShareContactStateKind::loading);
    std::vector<graphql::InputNonCrmUpdateContactInput> inputs;
    std::string failure;
    std::optional<Result<NonCrmValues>> result;
    // Building the inputs, starting the call and awaiting it are all covered, so an exception from
    // any of them leaves result unset and ends in the error state rather than in a lasting loading
    // state.
    try {
        for (const auto& id : _selected) {
            const auto found = std::find_if(_offered.begin(), _offered.end(),
                                            [&](const Contact& c) { return c.id == id; });
            // An id that is not among the offered contacts is skipped.
            if (found != _offered.end())
                inputs.push_back(shareInputOf(*found));
        }
        auto sharing = _share(std::move(inputs));
        result = co_await std::move(sharing);
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "The contacts could not be shared";
    }
    // The emitter may have finished during the await, so this is asked before anything is emitted.
    if (emit.isDone())
        co_return;
    if (!result) {
        emitWith(emit, ShareContactStateKind::error, failure);
        co_return;
    }
    if (const auto* failed = std::get_if<Failure>(&*result)) {
        emitWith(emit, ShareContactStateKind::error,
                 failed->message.empty() ? "The contacts could not be shared" : failed->message);
        co_return;
    }
    const auto& values = std::get<Success<NonCrmValues>>(*result).data;
    const auto outcome = shareOutcome(values);
    if (!outcome.done) {
        emitWith(emit, ShareContactStateKind::error, outcome.message);
        co_return;
    }
    // The ticks are not cleared on success; the ids the service reported as shared travel beside
    // them, empty when it sent none.
    emit(ShareContactState{ShareContactStateKind::success, _shown, _selected, outcome.message,
                           ++_serial, values.successIds.value_or(std::vector<std::string>{})});
}

}  // namespace vennari
