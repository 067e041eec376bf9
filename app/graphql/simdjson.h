// simdjson, included through here: g++ 12 reports false dangling-pointer warnings inside its
// inlined iterators, which warnings-as-errors would turn into build failures.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
#include <simdjson.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
