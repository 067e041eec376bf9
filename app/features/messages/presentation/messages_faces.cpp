#include "app/features/messages/presentation/messages_faces.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QTimer>
#include <chrono>

#include "app/components/row_list_model.h"
#include "app/core/state/convert_each.h"
#include "app/core/state/find_by.h"
#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/features/messages/presentation/thread_rows.h"
#include "app/utils/ascii_text.h"
#include "app/utils/initial_util.h"

namespace vennari {

using namespace std::chrono_literals;

namespace {

constexpr auto kDelay = 400ms;
// How long an error stays on screen, as the conversation page's does.
constexpr auto kErrorNoticeTime = 4s;
// Closer to the end than this, a scroll towards it loads the next page.
constexpr double kLoadMoreReach = 400;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QList<QByteArray> threadRoles() {
    return {"accessibleName", "initials",      "nameBefore",       "nameMatch",
            "nameAfter",      "previewBefore", "previewMatch",     "previewAfter",
            "time",           "badge",         "previewIsReaction"};
}

QString initialsOf(const Thread& thread) {
    const NameParts parts = thread.getContactNameParts();
    std::string initials = initialUtil(parts.firstName, parts.lastName);
    if (initials.empty()) {
        // Without both names the avatar shows the start of the number, else of the name.
        const std::string fallback =
            thread.phoneNumber.value_or("").empty() ? thread.name : thread.phoneNumber.value_or("");
        const QString text = q(ascii::trim(fallback));
        return text.isEmpty() ? QString() : text.left(1).toUpper();
    }
    return q(initials);
}

RowListModel::Row threadRow(const Thread& thread, const std::string& query, DateTime now) {
    const std::string name = thread.displayName();
    const auto markedName = messages::markFirstMatch(name, query);
    const auto preview = messages::threadPreview(thread);
    const auto markedPreview = preview.isReaction ? messages::MarkedText{preview.text, "", ""}
                                                  : messages::markFirstMatch(preview.text, query);
    RowListModel::Row row;
    row["key"] = q(thread.id);
    row["accessibleName"] = q("Conversation with " + name);
    row["initials"] = initialsOf(thread);
    row["nameBefore"] = q(markedName.before);
    row["nameMatch"] = q(markedName.match);
    row["nameAfter"] = q(markedName.after);
    row["previewBefore"] = q(markedPreview.before);
    row["previewMatch"] = q(markedPreview.match);
    row["previewAfter"] = q(markedPreview.after);
    row["previewIsReaction"] = preview.isReaction;
    row["time"] = q(messages::threadTimeText(thread.updatedAt, now));
    row["badge"] = q(messages::unreadBadgeText(thread.unreadCount));
    return row;
}

}  // namespace

ThreadsFace::ThreadsFace(QObject* parent) : ScopedFace(parent), _model(threadRoles()) {}

ThreadsFace::~ThreadsFace() {
    _waits.reset();
    QObject::disconnect(_appState);
}

void ThreadsFace::build(MessagesScope&) {
    auto& threads = _scope->threads();
    _state = threads.listen([this](const SmsThreadsState& s) { show(s); });
    _errorNonce = threads.state().errorNonce;
    show(threads.state());
    threads.add(LoadThreadsEvent{});
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        _appState = connect(app, &QGuiApplication::applicationStateChanged, this,
                            [this](Qt::ApplicationState state) {
                                if (state == Qt::ApplicationActive)
                                    resumed();
                            });
}

void ThreadsFace::show(const SmsThreadsState& state) {
    const DateTime now = _scope ? _scope->clock().now() : nowDateTime();
    _model.setRows(convertEach(state.threads, [&](const Thread& thread) {
        return threadRow(thread, state.searchQuery, now);
    }));
    if (state.errorNonce != _errorNonce) {
        _errorNonce = state.errorNonce;
        if (state.errorMessage && _waits) {
            // A newer error takes the place of the one showing, and its own full time.
            _notice = q(*state.errorMessage);
            _waits->run(kNoticeWait, kErrorNoticeTime, [this] {
                _notice.clear();
                Q_EMIT stateChanged();
            });
        }
    }
    Q_EMIT stateChanged();
}

ListStatus::Value ThreadsFace::status() const {
    if (!_scope)
        return ListStatus::Empty;
    const auto& state = _scope->threads().state();
    if (state.status == SmsThreadsStatus::loading)
        return ListStatus::Loading;
    return state.threads.empty() ? ListStatus::Empty : ListStatus::List;
}

QString ThreadsFace::emptyTitle() const {
    return showNewMessage() ? QStringLiteral("No messages Found")
                            : QStringLiteral("No results found");
}

bool ThreadsFace::showNewMessage() const {
    return !_scope || _scope->threads().state().searchQuery.empty();
}

QString ThreadsFace::deleteQuestion() const {
    if (!_deleting)
        return {};
    const Thread* thread = find(q(*_deleting));
    std::string name = thread ? thread->displayName() : "";
    if (name.empty())
        name = "this conversation";
    return q("Are you sure you want to delete conversation with " + name +
             "? This action cannot be undone.");
}

const Thread* ThreadsFace::find(const QString& key) const {
    if (!_scope)
        return nullptr;
    // The rows shown are always the holder's current list: it emits before it tells the face.
    return findBy(_scope->threads().state().threads, &Thread::id, key.toStdString());
}

void ThreadsFace::search(const QString& text) {
    if (!_scope)
        return;
    if (text.isEmpty()) {
        _waits->cancel(kSearchWait);
        _scope->threads().add(ClearSearchEvent{});
        return;
    }
    // Sent as typed: no trimming, no shortest length.
    _waits->run(kSearchWait, kDelay, [this, query = text.toStdString()] {
        _scope->threads().add(SearchThreadsEvent{query});
    });
}

void ThreadsFace::scrolled(double position, double extent, bool towardsEnd) {
    if (!_scope || !towardsEnd || position < extent - kLoadMoreReach)
        return;
    _waits->run(kLoadMoreWait, kDelay, [this] { _scope->threads().add(LoadMoreThreadsEvent{}); });
}

void ThreadsFace::open(const QString& key, const QString& searchText) {
    const Thread* thread = find(key);
    if (!_scope || !thread)
        return;
    const std::string query = ascii::trim(searchText.toStdString());
    if (_scope->hooks().open)
        _scope->hooks().open(*thread, query.empty() ? std::nullopt : std::optional(query));
    // After the frame that shows the conversation: the list's search ends behind it.
    QTimer::singleShot(0, this, [this] {
        Q_EMIT searchCleared();
        if (_scope)
            _scope->threads().add(ClearSearchEvent{});
    });
}

void ThreadsFace::askDelete(const QString& key) {
    if (!find(key))
        return;
    _deleting = key.toStdString();
    Q_EMIT stateChanged();
}

void ThreadsFace::confirmDelete() {
    if (!_deleting)
        return;
    const std::string id = *_deleting;
    _deleting.reset();
    Q_EMIT stateChanged();
    if (_scope)
        _scope->threads().add(DeleteThreadEvent{id});
}

void ThreadsFace::cancelDelete() {
    _deleting.reset();
    Q_EMIT stateChanged();
}

void ThreadsFace::compose() {
    if (!_scope)
        return;
    if (_scope->hooks().track)
        _scope->hooks().track("Click OnComposeMessage");
    _scope->threads().add(LoadThreadsEvent{});
    if (_scope->hooks().newMessage)
        _scope->hooks().newMessage();
}

void ThreadsFace::resumed() {
    if (_scope)
        _scope->threads().add(SyncThreadsEvent{});
}

}  // namespace vennari
