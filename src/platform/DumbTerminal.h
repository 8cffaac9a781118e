#pragma once

namespace qts {

// The interactive program draws its screen with cursor addressing, which a terminal that
// calls itself dumb (TERM=dumb: an editor's shell buffer, a plain serial line) does not have.
// When the controlling terminal is such a one, writes so on standard error, touching the
// terminal in no other way, and returns true.
bool refuseDumbTerminal() noexcept;

} // namespace qts
