// What the application state holder shares across the files it is split into.
#pragma once

namespace vennari::app_bloc_detail {

// The call a deep link acts on: answered, declined or ended.
enum CallAction { kAccept, kDecline, kEnd };

}  // namespace vennari::app_bloc_detail
