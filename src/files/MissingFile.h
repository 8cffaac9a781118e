#pragma once

#include <string>

namespace qts {

// The run-time error number for a name whose open failed with ENOENT: 53 (File not found)
// when its folder is there, else the number of what is wrong with the folder (76, Path
// not found, for a missing one).
int missingFileNumber(const std::string& path);

} // namespace qts
