// The service-side narrowing of the two history searches, and their names in log lines.
#pragma once

#include <string>

namespace vennari {

enum class CallFilterType { all, incoming, outgoing, missed };
enum class QueueCallFilterType { all, abandoned };

// "CallFilterType.missed", "QueueCallFilterType.abandoned".
std::string toString(CallFilterType filter);
std::string toString(QueueCallFilterType filter);

}  // namespace vennari
