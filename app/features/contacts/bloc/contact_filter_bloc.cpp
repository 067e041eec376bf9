/*
 * Fetches the entity names for a filter panel: LoadEntity emits loading, awaits the source, and
 * ends in loaded with the names or in error with a text. The source is the function given to the
 * constructor or, when that is empty, a call to the remote data source. After the wait the handler
 * emits only while its emitter is not done.
 */
#include "app/features/contacts/bloc/contact_filter_bloc.h"

#include "app/features/contacts/data/contact_filter_data_source.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"

namespace vennari {

ContactFilterBloc::ContactFilterBloc(EntitySource source)
    : Bloc("ContactFilterBloc", ContactFilterState{}), _source(std::move(source)) {
    if (!_source)
        _source = [](bool allowCrm) {
            return ContactFilterRemoteDataSourceImpl().getEntity(allowCrm);
        };
    on(&ContactFilterBloc::onLoadEntity);
}

QCoro::Task<> ContactFilterBloc::onLoadEntity(LoadEntity e, Emitter<ContactFilterState> emit) {
    emit(ContactFilterState{ContactFilterStateKind::loading, {}, {}});
    std::vector<std::string> entities;
    try {
        // The call stands inside the try with the await, so a source that throws at once also ends
        // in the error state.
        auto pending = _source(e.allowCrm);
        entities = co_await std::move(pending);
    } catch (...) {
        // Not an endless spinner: the panel shows the failure and offers Retry.
        const std::string error = errorText(std::current_exception());
        Log::d("ContactFilterBloc: loading entities failed: " + error);
        if (!emit.isDone())
            emit(ContactFilterState{ContactFilterStateKind::error, {}, error});
        co_return;
    }
    if (!emit.isDone())
        emit(ContactFilterState{ContactFilterStateKind::loaded, std::move(entities), {}});
}

}  // namespace vennari
