#pragma once

#include <cstdio>

namespace qts {

// -l: one line a code page, its name and every name the options take for it.
void writeCodePageList(std::FILE* out);

} // namespace qts
