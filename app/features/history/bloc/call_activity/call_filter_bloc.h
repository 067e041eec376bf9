// The filters chosen on the Direct and Queues tabs: CallFilterBloc (all, incoming, outgoing,
// missed, with the analytics page source of the direct list) and QueueCallFilterBloc (all,
// abandoned); and the view-side filter enumerations. UI thread; the root view owns the
// application-wide instances, the Queues tab's pill row its own queue filter.
#pragma once

#include <functional>
#include <string>

#include "app/core/state/bloc.h"

namespace vennari {

enum class UICallFilterType { all, incoming, outgoing, missed };
enum class UIFilterType { all, incoming, outgoing, missed };
enum class UIQueueFilterType { all, abandoned };

struct CallFilterState {
    enum class Kind { initial, all, incoming, outgoing, missed };
    Kind kind = Kind::initial;
    bool allSelected() const { return kind == Kind::initial || kind == Kind::all; }
    bool incomingSelected() const { return kind == Kind::incoming; }
    bool outgoingSelected() const { return kind == Kind::outgoing; }
    bool missedSelected() const { return kind == Kind::missed; }
    // The chosen filter; before any choice, all.
    UICallFilterType selected() const {
        return incomingSelected()   ? UICallFilterType::incoming
               : outgoingSelected() ? UICallFilterType::outgoing
               : missedSelected()   ? UICallFilterType::missed
                                    : UICallFilterType::all;
    }
    bool operator==(const CallFilterState&) const = default;
};

struct OnAllCallFilterEvent {};
struct OnIncomingCallFilterEvent {};
struct OnOutgoingCallFilterEvent {};
struct OnMissedCallFilterEvent {};

class CallFilterBloc : public Bloc<CallFilterState> {
public:
    // `screen` sends an analytics screen event ("Missed"); may be empty.
    explicit CallFilterBloc(std::function<void(const std::string&)> screen = {});
    const std::string& pageSource() const { return _pageSource; }

private:
    std::function<void(const std::string&)> _screen;
    std::string _pageSource = "historyAllTab";
    void onAllCallFilter(OnAllCallFilterEvent, Emitter<CallFilterState> emit);
    void onMissedCallFilter(OnMissedCallFilterEvent, Emitter<CallFilterState> emit);
};

struct QueueCallFilterState {
    enum class Kind { initial, all, abandoned };
    Kind kind = Kind::initial;
    bool allSelected() const { return kind != Kind::abandoned; }
    bool abandonedSelected() const { return kind == Kind::abandoned; }
    bool operator==(const QueueCallFilterState&) const = default;
};

struct OnAllQueueCallFilterEvent {};
struct OnAbandonQueueCallFilterEvent {};

class QueueCallFilterBloc : public Bloc<QueueCallFilterState> {
public:
    QueueCallFilterBloc();
};

}  // namespace vennari
