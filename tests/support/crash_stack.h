// On a crash of the test process (a bad access, a bus or arithmetic fault, an illegal
// instruction), its stack is written to the standard error before the process dies as it would
// have: the test builds keep no debug info, and a crash that comes once in many runs is otherwise
// only a name in the log. Linux only; left out under the address sanitizer, which reports itself.
#pragma once

namespace vennari::test {
void writeStackOnCrash();
}
