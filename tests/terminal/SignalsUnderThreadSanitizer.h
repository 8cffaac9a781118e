#pragma once

namespace qts::test {

// The thread sanitizer of this compiler takes every signal first and hands it on to the
// program's handler later; now and then one sent to a process whose main flow waits (for a
// key, on a condition variable) never reaches the handler. A 25-line program with nothing
// of ours in it shows the same, so the tests that end an idle program by a signal are left
// to the plain and the address-sanitizer builds.
inline constexpr bool signalsMayNotArrive =
#if defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

} // namespace qts::test
