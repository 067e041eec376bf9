// The voicemail tab's face.
#include <chrono>

#include "app/core/state/find_by.h"
#include "app/features/history/presentation/history_actions.h"
#include "app/features/history/presentation/history_faces.h"
#include "app/features/history/presentation/history_faces_support.h"
#include "app/features/history/presentation/history_rows.h"
#include "app/features/history/presentation/history_scope.h"
#include "app/loggers/app_logger.h"

namespace vennari {

using namespace std::chrono_literals;
using namespace history_faces_detail;
using history::Row;

// --- Voicemail --------------------------------------------------------------------------

VoicemailsFace::VoicemailsFace(QObject* parent)
    : ScopedFace(parent),
      _model({"title", "isNew", "subtitle", "initials", "time", "length", "number", "storageId",
              "canCall", "canMessage", "link", "downloading", "deleting", "day", "firstOfDay",
              "lastOfDay", "tint"}) {}

VoicemailsFace::~VoicemailsFace() = default;

// The listener only hears later states, so the holder's present state is also drawn once by hand.
// The holder belongs to the scope and may already have voicemails when the tab is built; the sync
// is requested only when it has none.
void VoicemailsFace::build(HistoryScope& scope) {
    auto& bloc = scope.holders().voicemail;
    _voicemails = bloc.listen([this](const VoicemailState& state) { show(state); });
    // Rows are drawn at once with whatever contact is known. When a look-up started by
    // mappedContact answers, the whole list is drawn again from the holder's current state to pick
    // up the name's initials and colour.
    connect(&scope, &HistoryScope::contactResolved, this,
            [this] { show(_scope->holders().voicemail.state()); });
    show(bloc.state());
    if (bloc.allVoicemails().empty()) {
        Log::d("VoicemailTab: allVoicemails isEmpty hence trying to fetch Voicemails");
        bloc.add(SyncVoicemailsEvent{});
    }
}

// Rebuilds all rows from one state, whatever its status, so voicemails the state still carries
// stay in the model while it reports loading or an error. The rows are replaced before
// stateChanged goes out, so bindings that react to it see the new list.
void VoicemailsFace::show(const VoicemailState& state) {
    if (state.shouldResetScroll)
        _scope->holders().voicemail.add(ClearScrollResetFlagEvent{});
    if (state.status == VoicemailStatus::loading) {
        _status = ListStatus::Loading;
    } else if (state.status == VoicemailStatus::error) {
        _status = ListStatus::Error;
        _errorText = QString::fromStdString(state.errorMessage.value_or("An error occurred"));
    } else {
        _status = state.voicemails.empty() ? ListStatus::Empty : ListStatus::List;
    }
    _loadingMore = state.isLoadingMore;
    _entries = state.voicemails;
    const bool sms = _scope->hasSmsPermission();
    std::vector<history::DatedRow> rows;
    for (const auto& voicemail : state.voicemails) {
        Row row = history::voicemailRow(voicemail, sms);
        // A voicemail without a mapping gives an empty id, for which mappedContact returns
        // nothing; the row then keeps its own initials in the default contact colour.
        const std::string mapped = voicemail.contactMapping
                                       ? voicemail.contactMapping->contactId.value_or("")
                                       : std::string();
        history::drawContact(row, _scope->mappedContact(mapped),
                             text(row.value("number").toString()));
        // Links are kept by storage id, not by voicemail id. The role stays empty until toggle has
        // asked for the link and a later state carries it; download does nothing before that.
        const auto link = state.voicemailLinks.find(voicemail.storageId.value_or(""));
        row["link"] =
            link == state.voicemailLinks.end() ? QString() : QString::fromStdString(link->second);
        // The download status is one value for the whole state, so all rows get the same flag,
        // while the deleting flag is looked up for each voicemail's id.
        row["downloading"] = state.downloadStatus == DownloadStatus::downloading;
        row["deleting"] = state.deletingVoicemailIds.count(voicemail.id) != 0;
        rows.push_back({voicemail.createdAt, std::move(row)});
    }
    // Grouping sorts the rows newest first, so a row's place in the model need not match its place
    // in _entries. Code that needs both finds them by key, never by index.
    _model.setRows(history::groupedByDay(std::move(rows)));
    Q_EMIT stateChanged();
}

void VoicemailsFace::retry() {
    if (_scope)
        _scope->holders().voicemail.add(SyncVoicemailsEvent{50});
}

void VoicemailsFace::refresh() {
    if (!_scope)
        return;
    // The reset is queued before the sync; in the other order it would come after the request it
    // is meant to precede. retry sends no reset.
    _scope->holders().voicemail.add(ResetVoicemailEvent{});
    _scope->holders().voicemail.add(SyncVoicemailsEvent{});
}

void VoicemailsFace::toggle(const QString& key) {
    if (!_model.toggle(key) || !_scope)
        return;
    auto& bloc = _scope->holders().voicemail;
    bloc.add(OnMarkVoicemailAsReadEvent{text(key)});
    // The row is looked up after the event is added, and its storage id copied out before the next
    // one, because a new state replaces the model's rows and a pointer held across that could
    // dangle.
    if (const Row* row = _model.find(key)) {
        const std::string storageId = text(row->value("storageId").toString());
        if (!storageId.empty())
            bloc.add(OnGenerateVoicemailLinkEvent{storageId});
    }
}

void VoicemailsFace::scrolled(double distance) {
    if (!_scope)
        return;
    // Two thresholds keep small scroll movements from asking twice. At 280 px a page is requested;
    // at 290 px the trigger is still held; beyond 500 px it is released. Between 300 and 500 px
    // nothing changes.
    if (distance > 500)
        _loadTriggered = false;
    const auto& state = _scope->holders().voicemail.state();
    if (distance > 300 || _loadTriggered || !state.hasNextPage || state.isLoadingMore)
        return;
    _loadTriggered = true;
    Log::d("[ VoicemailTab ] Triggering load more: distanceFromBottom=" + std::to_string(distance));
    _scope->holders().voicemail.add(LoadMoreVoicemailsEvent{state.nextCursor, 50});
    // Also releases the trigger after a second, so a user who stays near the end can load the next
    // page without scrolling away. A page still loading then is held back by isLoadingMore.
    _waits->run("voicemail_load_more_hold", 1s, [this] { _loadTriggered = false; });
}

void VoicemailsFace::download(const QString& key) {
    const Row* row = _model.find(key);
    if (!row || !_scope)
        return;
    const std::string link = text(row->value("link").toString());
    if (link.empty())
        return;
    _scope->track("Download Voicemail");
    _scope->holders().voicemail.add(OnDownloadVoicemailRequestedEvent{link});
}

// Only requests the deletion. The row stays in the list, marked as deleting by the holder's state,
// until a state without it arrives.
void VoicemailsFace::remove(const QString& key) {
    if (!_scope || !_model.find(key))
        return;
    _scope->track("Delete Voicemail");
    _scope->holders().voicemail.add(OnDeleteVoicemailEvent{text(key)});
}

// Playing marks the voicemail as read with the same event as toggle, so either action is enough.
void VoicemailsFace::played(const QString& key) {
    if (!_scope || !_model.find(key))
        return;
    _scope->track("Play VoiceMail");
    _scope->holders().voicemail.add(OnMarkVoicemailAsReadEvent{text(key)});
}

bool VoicemailsFace::canCall() const {
    return _scope && _scope->canCall();
}

bool VoicemailsFace::canConverse() const {
    return _scope && _scope->canOpenConversation();
}

// Needs both the drawn row, for its flags, and the voicemail behind it, for the call or message
// target; if either has gone, the tap does nothing. An unknown action is ignored too.
void VoicemailsFace::act(const QString& action, const QString& key) {
    const Row* row = _model.find(key);
    if (!_scope || !row)
        return;
    const Voicemail* entry = findBy(_entries, &Voicemail::id, text(key));
    if (!entry)
        return;
    if (action == QLatin1String("call") && canCall() && row->value("canCall").toBool()) {
        _scope->track("Initiate Call", "historyVoicemailTab");
        if (auto participant = history::voicemailParticipant(*entry, _scope->clock().now()))
            _scope->call(*participant);
    } else if (action == QLatin1String("message") && canConverse()) {
        _scope->track("Send Message", "voicemailTab");
        const MonotonicTime now = _scope->clock().monotonic();
        // The wait counts from the last accepted tap, and ignored taps do not extend it: after one
        // at 10 s, a tap at 12.5 s is dropped and one at 13 s passes. The monotonic clock keeps
        // changes of the system time out of this.
        if (_lastMessage && now - *_lastMessage < std::chrono::seconds(3))
            return;
        _lastMessage = now;
        if (!_scope->hasSmsPermission()) {
            _scope->toast("You do not have permission to send message.");
            return;
        }
        const auto target = history::voicemailConversation(*entry);
        if (!target.number.empty())
            _scope->openConversation(target.number, target.contactId, target.contactName);
    }
}

void VoicemailsFace::copyNumber(const QString& key) {
    if (const Row* row = _model.find(key); row && _scope)
        _scope->copyPhoneNumber(text(row->value("number").toString()), "voicemailTab");
}

}  // namespace vennari
