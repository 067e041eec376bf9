// QML face of the MESSAGES tab (Threads): the conversation list of the window's SMS thread list
// holder as rows of a RowListModel, the search box's and the list's waits, opening, composing
// and deleting a conversation, and the holder's errors as a notice that shows once each and goes
// by itself. It reads the holder that the
// signed-in session hands to the engine with MessagesScope::attach; without one it shows an
// empty, idle list. UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/components/list_status.h"
#include "app/components/row_list_model.h"
#include "app/core/state/debouncer.h"
#include "app/core/state/scoped_face.h"
#include "app/entities/models/thread.h"
#include "app/features/messages/presentation/messages_scope.h"

namespace vennari {

struct SmsThreadsState;

class ThreadsFace : public vennari::ScopedFace, public vennari::ScopeOf<MessagesScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Threads)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Loading, List or Empty.
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
    Q_PROPERTY(bool showNewMessage READ showNewMessage NOTIFY stateChanged)
    // The question of the delete dialog; empty while none is asked.
    Q_PROPERTY(QString deleteQuestion READ deleteQuestion NOTIFY stateChanged)
    // The holder's latest error, for a few seconds after it was told; empty otherwise.
    Q_PROPERTY(QString notice READ notice NOTIFY stateChanged)
public:
    // A search and a load-more wait apart: scrolling must never drop a typed search.
    static constexpr const char* kSearchWait = "message_search_debounce";
    static constexpr const char* kLoadMoreWait = "message_load_more_debounce";
    static constexpr const char* kNoticeWait = "message_threads_notice";
    explicit ThreadsFace(QObject* parent = nullptr);
    ~ThreadsFace() override;
    void build(MessagesScope& scope) override;

    QAbstractListModel* model() { return &_model; }
    ListStatus::Value status() const;
    QString emptyTitle() const;
    bool showNewMessage() const;
    QString deleteQuestion() const;
    QString notice() const { return _notice; }

    // Every edit of the search box, and its Enter.
    Q_INVOKABLE void search(const QString& text);
    // The list's scroll position; near the end while moving towards it, more threads load.
    Q_INVOKABLE void scrolled(double position, double extent, bool towardsEnd);
    // A row's tap, with the search box's text: the conversation opens with it as its search,
    // then the box empties (searchCleared) and the list's search ends.
    Q_INVOKABLE void open(const QString& key, const QString& searchText);
    // A row's right-click (or Control-click) asks, "Delete" confirms.
    Q_INVOKABLE void askDelete(const QString& key);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    // The compose button and the empty view's "New message".
    Q_INVOKABLE void compose();
    // The application came back to the foreground.
    Q_INVOKABLE void resumed();

signals:
    void searchCleared();

private:
    void show(const SmsThreadsState& state);
    const Thread* find(const QString& key) const;
    RowListModel _model;
    std::optional<std::string> _deleting;
    QString _notice;
    int64_t _errorNonce = 0;
    Subscription _state;
    QMetaObject::Connection _appState;
};

}  // namespace vennari
