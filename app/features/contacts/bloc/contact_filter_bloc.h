// The entity names of one showing of the contact filter panel. LoadEntity asks the service (or
// answers "Local" alone without CRM entities); a failed query ends in the error state, from
// which the panel's Retry sends LoadEntity again. UI thread; owned by its panel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"

namespace vennari {

enum class ContactFilterStateKind { initial, loading, loaded, error };

struct ContactFilterState {
    ContactFilterStateKind kind = ContactFilterStateKind::initial;
    std::vector<std::string> entities;  // loaded
    std::string message;                // error
    bool operator==(const ContactFilterState&) const = default;
};

struct LoadEntity {
    bool allowCrm = false;
};

class ContactFilterBloc final : public Bloc<ContactFilterState> {
public:
    using EntitySource = std::function<QCoro::Task<std::vector<std::string>>(bool allowCrm)>;
    // Without a source, the service's contact entities.
    explicit ContactFilterBloc(EntitySource source = {});

private:
    QCoro::Task<> onLoadEntity(LoadEntity e, Emitter<ContactFilterState> emit);
    EntitySource _source;
};

}  // namespace vennari
