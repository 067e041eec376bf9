/*
 * Lists the stored contacts that resemble the one being saved and works out, row by row, what the
 * current user may do with each. build() feeds the route's contacts to a bloc, and show() handles
 * each state in a fixed order: failure notice, finished save, finished deletes, emptied list, then
 * the rows. Deleting takes two steps that share _deleting, the id waiting for an answer, and
 * _removing, the ids already sent. Merging opens another screen above this one, which stays open
 * beneath it.
 */
#include "app/features/contacts/presentation/review_contacts_face.h"

#include <QQmlEngine>
#include <algorithm>
#include <exception>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/bloc/review_contact_bloc.h"
#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {

QString reviewText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ReviewContactsFace::ReviewContactsFace(QObject* parent)
    : ScopedFace(parent),
      _model({"name", "initials", "deleted", "detail", "createdBy", "canMerge", "canDelete",
              "crmLink"}) {}

ReviewContactsFace::~ReviewContactsFace() = default;

void ReviewContactsFace::build(ContactsScope& scope) {
    const auto extra = scope.routeExtra();
    Contact newContact;
    std::vector<Contact> similar;
    // The similar contacts are appended one at a time, so if the third is unreadable the first two
    // are still shown.
    try {
        _form = ContactFormRequest::fromExtra(extra);
        if (extra.is_object() && extra.contains("newContact"))
            newContact = Contact::fromJson(extra["newContact"]);
        if (extra.is_object() && extra.contains("contactsList") && extra["contactsList"].is_array())
            for (const auto& item : extra["contactsList"])
                similar.push_back(Contact::fromJson(item));
    } catch (const std::exception& error) {
        Log::d(std::string("ReviewContactsFace: the route's contacts are unreadable: ") +
               error.what());
    }
    _bloc.own(std::make_unique<ReviewContactBloc>(std::move(newContact), std::move(similar)),
              [this](const ReviewContactState& state) { show(state); });
    _bloc->add(InitReviewSimilarContactEvent{});
}

void ReviewContactsFace::show(const ReviewContactState& state) {
    if (_closed)
        return;
    using S = review::EContactStatus;
    const auto text = state.responseText.value_or("");
    if (state.status == S::eFailure)
        _scope->toast(text);
    // A save and a delete both end in eSuccess and only the response text tells them apart, so a
    // success with any text other than kDeleted closes the review as a save.
    if (state.status == S::eSuccess && text != ReviewContactBloc::kDeleted) {
        // Set before the screens close, so that a state arriving meanwhile cannot close them
        // again.
        _closed = true;
        const ContactFormResult result{state.contactId.value_or(""), state.contactName.value_or(""),
                                       state.phoneNumber.value_or(""), "Success"};
        auto* scope = _scope.data();
        // The review and the form under it close together; the form's opener gets the result.
        scope->back();
        scope->back();
        scope->contactSaved(_form, result);
        return;
    }
    // Several deletes can be under way, so a success settles only the ids that have left the list.
    // With a and b in _removing and b and c still listed, a is reported and erased while b keeps
    // waiting.
    if (state.status == S::eSuccess && text == ReviewContactBloc::kDeleted)
        for (auto it = _removing.begin(); it != _removing.end();) {
            const bool listed = std::any_of(state.contactsList.begin(), state.contactsList.end(),
                                            [&](const Contact& c) { return c.id == *it; });
            if (listed) {
                ++it;
                continue;
            }
            // Gone at the service: the store and the contact list let it go too.
            _scope->contactDeleted(*it);
            // erase() returns the next position; stepping on from the erased element would be
            // undefined, so the loop advances by hand only for ids that stay.
            it = _removing.erase(it);
        }
    // A finished save has already returned above, so this is the delete of the last similar
    // contact. One back() leaves the form open.
    if (state.status == S::eSuccess && state.contactsList.empty()) {
        _closed = true;
        _scope->back();
        return;
    }
    // Read at each redraw, so the rights below follow the user as known at that moment.
    const auto changer = _scope->changer();
    std::vector<RowListModel::Row> rows;
    for (const auto& c : state.contactsList) {
        RowListModel::Row row;
        const auto first = c.firstName.value_or("");
        const auto last = c.lastName.value_or("");
        row["key"] = reviewText(c.id);
        row["name"] = reviewText(first + " " + last);
        row["initials"] = contacts::initialsOf(first, last);
        row["deleted"] = c.isDeleted();
        row["detail"] = reviewText(c.type.value_or("") + " | " + c.entity.value_or(""));
        // A CRM contact is credited to its owner, others to the user who created them; with no
        // name the whole line is left empty instead of showing a bare "Created by | ".
        const auto by = c.isCRM() ? c.owner.value_or("") : c.createdByUserName.value_or("");
        row["createdBy"] = reviewText(by.empty() ? std::string() : "Created by | " + by);
        // The test for an empty id keeps a contact without a creator from matching a user whose id
        // is empty too.
        const bool creator =
            !c.createdByUserId.value_or("").empty() && c.createdByUserId == changer.userId;
        const bool supervised =
            c.teamId && !c.teamId->empty() &&
            std::find(changer.supervisedTeamIds.begin(), changer.supervisedTeamIds.end(),
                      *c.teamId) != changer.supervisedTeamIds.end();
        row["canMerge"] = !c.isCRM() && (creator || changer.admin || supervised);
        // Narrower than merging: a creator may delete only a private contact, and supervising the
        // team is not enough. The creator of a shared contact who is no admin can therefore merge
        // it but not delete it.
        row["canDelete"] = !c.isCRM() && ((creator && c.isPrivate()) || changer.admin);
        row["crmLink"] = c.isCRM() && openableDeeplink(c.deeplinkUrl).has_value();
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

bool ReviewContactsFace::busy() const {
    return _bloc && _bloc->state().status == review::EContactStatus::eInProgress;
}

// Closes nothing itself; the screens close when show() receives the successful save.
void ReviewContactsFace::ignoreAndSave() {
    if (_bloc && !_closed)
        _bloc->add(IgnoreSubmitContactEvent{});
}

void ReviewContactsFace::cancel() {
    if (_scope && !_closed) {
        _closed = true;
        _scope->back();
    }
}

// The right is taken from the row as last drawn. A row can be found only after show() has run, so
// the bloc exists by then.
void ReviewContactsFace::merge(const QString& key) {
    const auto* row = _model.find(key);
    if (!_scope || _closed || !row || !row->value("canMerge").toBool())
        return;
    for (const auto& c : _bloc->state().contactsList) {
        if (c.id != key.toStdString())
            continue;
        // Starts from the form's own request, so the merge screen can rebuild the same _form; the
        // two keys added here are the ones MergeContactsFace::build() looks up.
        Json extra = _form.toExtra();
        extra["newContact"] = _bloc->state().newContact.toJson();
        extra["existingContact"] = c.toJson();
        _scope->push(kContactMergeLocation, std::move(extra));
        return;
    }
}

// Only remembers the id, which makes confirmingDelete() true; asking for another row replaces it.
void ReviewContactsFace::askDelete(const QString& key) {
    const auto* row = _model.find(key);
    if (!row || !row->value("canDelete").toBool())
        return;
    _deleting = key.toStdString();
    Q_EMIT stateChanged();
}

void ReviewContactsFace::confirmDelete() {
    if (_deleting.empty())
        return;
    const auto id = std::move(_deleting);
    // A moved-from string has no guaranteed content, so it is cleared to make confirmingDelete()
    // false before the signal goes out.
    _deleting.clear();
    Q_EMIT stateChanged();
    // Recorded before the event is added, so that even an immediate answer finds the id in
    // _removing.
    _removing.insert(id);
    _bloc->add(DeleteReviewSimilarContactEvent{id});
}

void ReviewContactsFace::cancelDelete() {
    if (_deleting.empty())
        return;
    _deleting.clear();
    Q_EMIT stateChanged();
}

// Searches the bloc's contacts because the row holds only whether a link exists, not the link.
void ReviewContactsFace::openInCrm(const QString& key) {
    if (!_scope || !_bloc)
        return;
    for (const auto& c : _bloc->state().contactsList) {
        if (c.id != key.toStdString() || !c.isCRM())
            continue;
        const auto link = openableDeeplink(c.deeplinkUrl);
        if (!link)
            return;
        // The record's edit page: the link with its last four characters replaced.
        const std::string edit =
            link->size() >= 4 ? link->substr(0, link->size() - 4) + "edit" : *link + "edit";
        // A link ending in "/view" is opened ending in "/edit"; one shorter than four characters
        // gets "edit" appended.
        _scope->openLink(edit);
        return;
    }
}

}  // namespace vennari
