#pragma once
// The keys of a call-forwarding setting, which the company's settings and a user's permissions
// share: the same keys in the same order, the waiting time only in the kinds that wait. One list
// for every such type. Include it only from .cpp files, as json_table.h.
#include "app/entities/models/json_table.h"

namespace vennari {

template <class T>
const JsonTable<T>& forwardSettingTable() {
    static const JsonTable<T> table = [] {
        using field::omitAbsent;
        JsonTable<T> t =
            JsonTable<T>().add("enabled", &T::enabled).add("type", &T::type, omitAbsent);
        if constexpr (requires { &T::waitingTime; })
            std::move(t).add("waitingTime", &T::waitingTime, omitAbsent);
        return std::move(t)
            .add("externalPhoneNumber", &T::externalPhoneNumber, omitAbsent)
            .add("teamId", &T::teamId, omitAbsent)
            .add("teammateId", &T::teammateId, omitAbsent);
    }();
    return table;
}

}  // namespace vennari
