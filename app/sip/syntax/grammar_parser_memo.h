// The memo cache step and the repetition shapes shared by the rule files of GrammarParser
// (private to the parser).
#pragma once

#include "app/sip/syntax/grammar_parser.h"

namespace vennari::sip {

// A rule keeps results only after its first re-entry at an earlier or equal position; a hit
// restores position and outcome without running the rule (and its actions) again.
template <typename Body>
bool GrammarParser::memo(MemoSlot slot, Body&& body) {
    MemoSlotState& state = _memo[slot];
    _memoTouched |= 1u << slot;
    const int p = _cursor;
    bool ok;
    if (state.lastPosPlus1 <= p) {
        state.lastPosPlus1 = p + 1;
        ok = body();
    } else if (!state.enabled) {
        state.enabled = true;
        ok = body();
    } else {
        if (_memoTables) {
            for (const MemoEntry& e : (*_memoTables)[slot]) {
                if (e.position == p) {
                    restore(e.end);
                    _memoValue = e.value;
                    return e.ok;
                }
            }
        }
        ok = body();
    }
    if (state.enabled) {
        if (!_memoTables)
            _memoTables = std::make_unique<std::array<std::vector<MemoEntry>, kMemoCount>>();
        (*_memoTables)[slot].push_back(MemoEntry{p, _cursor, ok, _memoValue});
    }
    return ok;
}

template <GrammarParser::Rule Separator, GrammarParser::Rule Element>
[[gnu::always_inline]] inline void GrammarParser::repeatAfter() {
    for (;;) {
        const int q = _cursor;
        if (!((this->*Separator)() && (this->*Element)())) {
            restore(q);
            return;
        }
    }
}

template <GrammarParser::Rule First, GrammarParser::Rule Separator, GrammarParser::Rule Next>
[[gnu::always_inline]] inline bool GrammarParser::firstThenRepeat() {
    const int p = _cursor;
    if (!(this->*First)())
        return fail(p);
    repeatAfter<Separator, Next>();
    return true;
}

template <GrammarParser::Rule Element>
[[gnu::always_inline]] inline bool GrammarParser::commaList() {
    return firstThenRepeat<Element, &GrammarParser::COMMA, Element>();
}

template <GrammarParser::Rule Head, GrammarParser::Rule Param>
[[gnu::always_inline]] inline bool GrammarParser::withParams() {
    return firstThenRepeat<Head, &GrammarParser::SEMI, Param>();
}

template <typename Sequence>
[[gnu::always_inline]] inline bool GrammarParser::all(Sequence&& sequence) {
    const int p = _cursor;
    if (!sequence())
        return fail(p);
    return true;
}

}  // namespace vennari::sip
