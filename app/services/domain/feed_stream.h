// The events of one real-time subscription, as the services hand them to the subscription
// manager.
#pragma once

#include <qcoro/qcoroasyncgenerator.h>

#include "app/graphql/operation_call.h"

namespace vennari {

template <class T>
using FeedStream = QCoro::AsyncGenerator<graphql::SubscriptionEvent<T>>;

}  // namespace vennari
