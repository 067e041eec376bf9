#include "app/features/history/bloc/call_activity/call_filter_bloc.h"

namespace vennari {

CallFilterBloc::CallFilterBloc(std::function<void(const std::string&)> screen)
    : Bloc("CallFilterBloc", CallFilterState{}), _screen(std::move(screen)) {
    using Kind = CallFilterState::Kind;
    on<OnAllCallFilterEvent>(&CallFilterBloc::onAllCallFilter);
    on<OnIncomingCallFilterEvent>(
        [](OnIncomingCallFilterEvent, Emitter<CallFilterState> emit) { emit({Kind::incoming}); });
    on<OnOutgoingCallFilterEvent>(
        [](OnOutgoingCallFilterEvent, Emitter<CallFilterState> emit) { emit({Kind::outgoing}); });
    on<OnMissedCallFilterEvent>(&CallFilterBloc::onMissedCallFilter);
}

void CallFilterBloc::onAllCallFilter(OnAllCallFilterEvent, Emitter<CallFilterState> emit) {
    _pageSource = "historyAllTab";
    emit({CallFilterState::Kind::all});
}

void CallFilterBloc::onMissedCallFilter(OnMissedCallFilterEvent, Emitter<CallFilterState> emit) {
    _pageSource = "historyMissedTab";
    if (_screen)
        _screen("Missed");
    emit({CallFilterState::Kind::missed});
}

QueueCallFilterBloc::QueueCallFilterBloc() : Bloc("QueueCallFilterBloc", QueueCallFilterState{}) {
    using Kind = QueueCallFilterState::Kind;
    on<OnAllQueueCallFilterEvent>(
        [](OnAllQueueCallFilterEvent, Emitter<QueueCallFilterState> emit) { emit({Kind::all}); });
    on<OnAbandonQueueCallFilterEvent>(
        [](OnAbandonQueueCallFilterEvent, Emitter<QueueCallFilterState> emit) {
            emit({Kind::abandoned});
        });
}

}  // namespace vennari
