#include "app/features/history/bloc/voicemail/voicemail_bloc.h"

#include "app/core/state/delay.h"
#include "app/core/state/first_of_each.h"
#include "app/loggers/app_logger.h"
#include "app/services/with_timeout.h"

namespace vennari {

namespace {

// Limits one attempt, not the whole sync: three timed-out attempts with waits of 2 and 4 seconds
// take about 66 seconds plus jitter. The unread count asked for after a sync has the same limit.
constexpr Microseconds kAttemptLimit = std::chrono::seconds(20);
// Counts the first try too, so there are at most two retries.
constexpr int kAttempts = 3;

// Derives from `std::runtime_error` so that a timeout takes the same path as a failed request: it
// is logged and retried, and after the last attempt its text becomes the state's `errorMessage`.
struct SyncTimeout : std::runtime_error {
    SyncTimeout() : std::runtime_error("Voicemail sync timed out") {}
};

}  // namespace

// `_repository` is built from `_service`, so `_service` must stay declared before it in the class:
// members are initialised in declaration order. With no service given, the bloc makes its own, and
// the null check decides that before the pointer is moved from.
VoicemailBloc::VoicemailBloc(HistoryContext context, AppBloc* appBloc,
                             std::shared_ptr<VoicemailService> service,
                             VoicemailDownloadSettings downloads)
    : Bloc("VoicemailBloc", VoicemailState{}),
      _context(std::move(context)),
      _appBloc(appBloc),
      _service(service ? std::move(service) : std::make_shared<VoicemailService>()),
      _repository(_service),
      _downloads(std::move(downloads)) {
    // The handlers are bound before the feeds are listened to, so that an event added by a feed
    // callback finds its handler in place.
    on<SyncVoicemailsEvent>(&VoicemailBloc::onSync);
    on<LoadMoreVoicemailsEvent>(&VoicemailBloc::onLoadMore);
    on<ResetVoicemailEvent>(&VoicemailBloc::onResetVoicemail);
    on<ClearScrollResetFlagEvent>(&VoicemailBloc::onClearScrollResetFlag);
    on<OnMarkVoicemailAsReadEvent>(&VoicemailBloc::onMarkRead);
    on<OnDeleteVoicemailEvent>(&VoicemailBloc::onDelete);
    on<OnGenerateVoicemailLinkEvent>(&VoicemailBloc::onGenerateLink);
    on<OnDownloadVoicemailRequestedEvent>(&VoicemailBloc::onDownload);
    // The stream is optional; without it new voicemails show up through the other syncs.
    if (_context.voicemailStream)
        _voicemailStreamSubscription =
            _context.voicemailStream->listen([this](const graphql::PublishVoicemailResult& e) {
                if (isClosed())
                    return;
                Log::d("VoicemailBloc: Voicemail received Subscription Event UserId: " +
                       e.userId.value_or("null") + ", toNumber: " + e.toNumber.value_or("null"));
                // The event's content is used for the log line alone. The sync fetches the first
                // page again, so several events in a row need no merging of their own.
                add(SyncVoicemailsEvent{});
            });
    // Voicemails left while the feed was cut never came through it.
    _feedsReopenedSubscription = _context.onFeedsReopened([this] {
        if (isClosed())
            return;
        Log::d("VoicemailBloc: voicemail feed back — syncing voicemails");
        add(SyncVoicemailsEvent{});
    });
}

void VoicemailBloc::onResetVoicemail(ResetVoicemailEvent, E emit) {
    _allVoicemails.clear();
    VoicemailState next = state();
    next.voicemails.clear();
    next.unreadCount = 0;
    next.nextCursor.reset();
    // Lets a load-more pass its guard after a reset. As the cursor is cleared too, that load-more
    // asks without a cursor, just as a sync does.
    next.hasNextPage = true;
    next.status = VoicemailStatus::initial;
    emit(std::move(next));
    Log::d("VoicemailBloc: Cleared _allVoicemails");
}

void VoicemailBloc::onClearScrollResetFlag(ClearScrollResetFlagEvent, E emit) {
    VoicemailState next = state();
    next.shouldResetScroll = false;
    emit(std::move(next));
}

VoicemailBloc::~VoicemailBloc() {
    // Tells a `syncWithRetry` still waiting that the bloc is gone, so it stops before it touches a
    // member again.
    _life->exists = false;
}

void VoicemailBloc::close() {
    // Both feeds are cut before the base class closes, so that neither callback adds an event to a
    // bloc that is closing.
    _voicemailStreamSubscription.cancel();
    _feedsReopenedSubscription.cancel();
    Bloc::close();
}

std::vector<Voicemail> VoicemailBloc::allVoicemails() const {
    return firstOfEach(_allVoicemails, &Voicemail::id);
}

// `_appBloc` is a plain pointer that this class does not own; when it is null the count stays
// within the voicemail state.
void VoicemailBloc::sendUnreadCount(int count) {
    if (_appBloc)
        _appBloc->add(AppVoicemailUnreadCountEvent{count});
}

// A known id is replaced in place and a new one goes to the end, so the list keeps the order in
// which voicemails were first seen. An id repeated within one page is merged as well, because the
// search also sees the rows just added.
void VoicemailBloc::addOrUpdateVoicemails(const std::vector<Voicemail>& page) {
    for (const auto& incoming : page) {
        auto it = std::find_if(_allVoicemails.begin(), _allVoicemails.end(),
                               [&](const Voicemail& v) { return v.id == incoming.id; });
        if (it == _allVoicemails.end()) {
            _allVoicemails.push_back(incoming);
            continue;
        }
        // A voicemail read here never turns unread again through a sync.
        const bool read = it->isRead.value_or(false) || incoming.isRead.value_or(false);
        Voicemail merged = incoming;
        // The merged flag is always set, even when the incoming one is empty. Stored true with
        // incoming false gives true; stored false with incoming true gives true; stored false with
        // incoming empty gives false.
        merged.isRead = it->isRead.value_or(false) ? true : incoming.isRead.value_or(read);
        *it = merged;
    }
    Log::d("VoicemailBloc: Total voicemails: " + std::to_string(_allVoicemails.size()) +
           ", unique: " + std::to_string(allVoicemails().size()));
}

QCoro::Task<std::optional<VoicemailSyncResult>> VoicemailBloc::syncWithRetry(
    std::optional<std::string> cursor) {
    // Held in the coroutine's own frame, so it can still be asked after the bloc has been
    // destroyed during an await.
    const LifeToken token = lifeToken();
    int base = 2;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            auto timed =
                withTimeout(*_context.clock, _repository.syncVoicemails(cursor), kAttemptLimit);
            std::optional<std::optional<VoicemailSyncResult>> result = co_await std::move(timed);
            // There are two layers of optional: the outer one is empty when the time limit ran
            // out, the inner one when the repository itself delivered nothing. Just the first is a
            // failure to retry; the second is returned as it is.
            if (!result)
                throw SyncTimeout();
            co_return *result;
        } catch (...) {
            // The failure is kept for later because C++ does not allow `co_await` inside a catch
            // block, and the wait before the next attempt needs one.
            failure = std::current_exception();
        }
        // The token is checked before `_context` is used below. The last failure goes to the
        // caller unchanged, so its text can be shown.
        if (attempt >= kAttempts || !token.alive())
            std::rethrow_exception(failure);
        const int jitter = _context.randomInt ? _context.randomInt(999) : 0;
        // With a jitter of 250 the waits are 2250 ms after the first failure and 4250 ms after the
        // second. The cap of 16 seconds would matter from the fifth wait on, should `kAttempts` be
        // raised.
        const auto wait =
            std::chrono::seconds(std::min(base, 16)) + std::chrono::milliseconds(jitter);
        base *= 2;
        std::string why;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            why = e.what();
        }
        Log::d("VoicemailBloc Sync attempt " + std::to_string(attempt) + "/" +
               std::to_string(kAttempts) + " failed: " + why + " — retrying in " +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) +
               "ms");
        co_await delay(*_context.clock, wait);
        // The bloc may have gone during the wait, and the next round would use `_context` and
        // `_repository`. An empty result ends the sync without an exception.
        if (!token.alive())
            co_return std::nullopt;
    }
}

void VoicemailBloc::showFailure(const E& emit, const char* logLine, const std::exception& failure,
                                const std::function<void(VoicemailState&)>& change) {
    if (emit.isDone())
        return;
    if (logLine)
        Log::d(logLine + std::string(failure.what()));
    VoicemailState next = state();
    // Runs before the error text is set, so `change` cannot replace that text.
    if (change)
        change(next);
    next.errorMessage = failure.what();
    emit(std::move(next));
}

QCoro::Task<> VoicemailBloc::onSync(SyncVoicemailsEvent event, E emit) {
    if (_isSyncInFlight) {
        // A flag and not a counter: three requests during one sync lead to a single re-run, which
        // is enough since each sync reads the first page anew.
        _syncQueued = true;
        Log::d(
            "VoicemailBloc: SyncVoicemails queued — a sync is already in flight; will re-run "
            "after it finishes");
        co_return;
    }
    _isSyncInFlight = true;
    {
        VoicemailState next = state();
        next.status = VoicemailStatus::loading;
        emit(std::move(next));
    }
    try {
        auto pending = syncWithRetry(std::nullopt);
        const std::optional<VoicemailSyncResult> result = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        if (!result) {
            VoicemailState next = state();
            next.status = VoicemailStatus::error;
            emit(std::move(next));
        } else {
            Log::d("VoicemailBloc: SyncVoicemails: fetched=" +
                   std::to_string(result->voicemails.size()) +
                   ", voicemails empty: " + (result->voicemails.empty() ? "true" : "false") +
                   " requested=" + std::to_string(event.limit.value_or(50)) +
                   ", total=" + std::to_string(allVoicemails().size()) +
                   ", cursor=" + result->nextCursor.value_or("null") +
                   ", hasNext=" + (result->hasMore ? "true" : "false"));
            addOrUpdateVoicemails(result->voicemails);
            // Asked once, without retries. A timeout leaves the count shown so far, whereas an
            // exception goes to the catch below and sets the error status; the page merged above
            // stays in the master list either way.
            auto counting = withTimeout(*_context.clock, _service->getUnreadCount(), kAttemptLimit);
            const std::optional<int> counted = co_await std::move(counting);
            if (emit.isDone())
                co_return;
            const int count = counted ? *counted : state().unreadCount;
            sendUnreadCount(count);
            // Copied after the awaits, so that what other handlers emitted in the meantime is not
            // overwritten with older values.
            VoicemailState next = state();
            next.status = VoicemailStatus::loaded;
            next.voicemails = allVoicemails();
            next.unreadCount = count;
            next.hasNextPage = result->hasMore;
            next.nextCursor = result->nextCursor;
            emit(std::move(next));
        }
    } catch (const std::exception& e) {
        showFailure(emit, "VoicemailBloc: Error syncing voicemails: ", e,
                    [](VoicemailState& next) { next.status = VoicemailStatus::error; });
    }
    if (emit.isDone())
        co_return;
    // Cleared before the queued sync is added; otherwise that event could find the flag still set
    // and merely queue itself again.
    _isSyncInFlight = false;
    if (_syncQueued) {
        _syncQueued = false;
        Log::d("VoicemailBloc: Running queued voicemail sync requested during in-flight sync");
        add(SyncVoicemailsEvent{});
    }
}

QCoro::Task<> VoicemailBloc::onLoadMore(LoadMoreVoicemailsEvent event, E emit) {
    Log::d("VoicemailBloc:  _onLoadMoreVoicemail after=" + event.after.value_or("null") +
           ", limit=" + std::to_string(event.limit));
    // `hasNextPage` starts as false, so load-more does nothing until a sync has reported more
    // pages or a reset has set the flag.
    if (state().isLoadingMore || !state().hasNextPage) {
        Log::d(std::string("VoicemailBloc:  Blocked: isLoadingMore=") +
               (state().isLoadingMore ? "true" : "false") +
               ", hasNextPage=" + (state().hasNextPage ? "true" : "false"));
        co_return;
    }
    {
        VoicemailState next = state();
        next.isLoadingMore = true;
        emit(std::move(next));
    }
    // A cursor given by the event wins over the one left by the last page.
    const std::optional<std::string> cursor = event.after ? event.after : state().nextCursor;
    try {
        auto pending = syncWithRetry(cursor);
        const std::optional<VoicemailSyncResult> result = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        VoicemailState next = state();
        if (!result) {
            next.status = VoicemailStatus::error;
            next.isLoadingMore = false;
            emit(std::move(next));
            co_return;
        }
        Log::printWrapped("[ VoicemailBloc ] LoadMoreVoicemails result: " + result->toString());
        addOrUpdateVoicemails(result->voicemails);
        next.voicemails = allVoicemails();
        // Counted from the loaded voicemails, not asked from the service, and not sent to the
        // application. A voicemail whose `isRead` is empty does not count as unread.
        int unread = 0;
        for (const auto& v : next.voicemails)
            if (v.isRead == false)
                ++unread;
        next.unreadCount = unread;
        next.isLoadingMore = false;
        next.nextCursor = result->nextCursor;
        next.hasNextPage = result->hasMore;
        // An empty page leaves the scroll position alone. Once set, the flag is carried into later
        // states until `ClearScrollResetFlagEvent` or an empty page clears it.
        next.shouldResetScroll = !result->voicemails.empty();
        emit(std::move(next));
    } catch (const std::exception& e) {
        showFailure(emit, "VoicmailBloc: Error loading more voicemails: ", e,
                    [](VoicemailState& next) { next.isLoadingMore = false; });
    }
}

QCoro::Task<> VoicemailBloc::showChanged(E emit, std::function<void(VoicemailState&)> change) {
    auto counting = _service->getUnreadCount();
    // Awaited before anything local changes: if the count fails, the exception goes to the calling
    // handler and the master list stays as it was.
    const int count = co_await std::move(counting);
    if (emit.isDone())
        co_return;
    sendUnreadCount(count);
    VoicemailState next = state();
    // Must come before `allVoicemails()` is read, because `change` edits the master list as well
    // as `next`.
    change(next);
    next.status = VoicemailStatus::loaded;
    next.voicemails = allVoicemails();
    next.unreadCount = count;
    emit(std::move(next));
}

QCoro::Task<> VoicemailBloc::onMarkRead(OnMarkVoicemailAsReadEvent event, E emit) {
    try {
        auto pending = _repository.markAsRead(event.id);
        const bool done = co_await std::move(pending);
        // A refusal by the service ends the handler with the list untouched.
        if (emit.isDone() || !done)
            co_return;
        auto showing = showChanged(emit, [this, id = event.id](VoicemailState&) {
            for (auto& v : _allVoicemails)
                if (v.id == id) {
                    v = v.copyWith(true);
                    // One match is enough, since `addOrUpdateVoicemails` keeps ids unique in the
                    // master list.
                    break;
                }
        });
        co_await std::move(showing);
    } catch (const std::exception& e) {
        // Passes no log line, so the failure appears in the state's `errorMessage` alone.
        showFailure(emit, nullptr, e);
    }
}

QCoro::Task<> VoicemailBloc::onDelete(OnDeleteVoicemailEvent event, E emit) {
    Log::d("VoicemailBloc: _onDeleteVoicemail: " + event.id);
    try {
        auto pending = _repository.deleteVoicemail(event.id);
        const bool done = co_await std::move(pending);
        if (emit.isDone() || !done)
            co_return;
        auto showing = showChanged(emit, [this, id = event.id](VoicemailState& next) {
            std::erase_if(_allVoicemails, [&](const Voicemail& v) { return v.id == id; });
            // Replaces the whole set, so it names just the latest deleted voicemail, in the same
            // state that drops it from the list.
            next.deletingVoicemailIds = {id};
        });
        co_await std::move(showing);
    } catch (const std::exception& e) {
        // A failed delete is logged and emits no state.
        Log::printWrapped(std::string("Error deleting voicemail: ") + e.what());
    }
}

QCoro::Task<> VoicemailBloc::onGenerateLink(OnGenerateVoicemailLinkEvent event, E emit) {
    Log::d("VoicemailBloc: _onGenerateVoicemailLink - storageId: " + event.storageId);
    {
        VoicemailState next = state();
        next.voicemailLinkStatus = VoicemailLinkStatus::loading;
        emit(std::move(next));
    }
    try {
        auto pending = _service->generateVoicemailLink(event.storageId);
        const std::string link = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        VoicemailState next = state();
        // Links pile up by storage id, so earlier ones stay usable, while `voicemailLinkStatus` is
        // a single value shared by all of them.
        next.voicemailLinks[event.storageId] = link;
        next.voicemailLinkStatus = VoicemailLinkStatus::success;
        emit(std::move(next));
    } catch (const std::exception& e) {
        showFailure(emit, "VoicemailBloc: error generating link: ", e, [](VoicemailState& next) {
            next.voicemailLinkStatus = VoicemailLinkStatus::error;
        });
    }
}

QCoro::Task<> VoicemailBloc::onDownload(OnDownloadVoicemailRequestedEvent event, E emit) {
    {
        VoicemailState next = state();
        next.downloadStatus = DownloadStatus::downloading;
        emit(std::move(next));
    }
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           _context.clock->now().time_since_epoch())
                           .count();
    try {
        auto pending = downloadVoicemail(event.url, _downloads, ms);
        const std::string path = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        if (showDownloadSuccessDialog)
            showDownloadSuccessDialog(path.substr(0, path.find_last_of("/")));
        VoicemailState next = state();
        next.downloadStatus = DownloadStatus::completed;
        next.lastDownloadedFilePath = path;
        emit(next);
        next.downloadStatus = DownloadStatus::initial;
        emit(std::move(next));
    } catch (const std::exception& e) {
        if (emit.isDone())
            co_return;
        Log::d(std::string("VoicemailBloc: download failed: ") + e.what());
        if (showDownloadFailed)
            showDownloadFailed(e.what());
        VoicemailState next = state();
        next.downloadStatus = DownloadStatus::error;
        next.errorMessage = e.what();
        emit(next);
        next.downloadStatus = DownloadStatus::initial;
        emit(std::move(next));
    }
}

}  // namespace vennari
