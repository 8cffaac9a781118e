#pragma once

#include "files/ChannelKind.h"

namespace qts {

// The file requests whose failures the program reports.
// Rename: putting a complete new file in the target's place.
enum class FileOperation { Open, Create, Read, Write, Length, Truncate, Close, Rename };

// The run-time error number for a request that failed with `errnoValue`. A missing last
// component of a name is not decided here (the channels create it or raise 53): ENOENT
// that reaches this table means a directory of the path is missing.
int runTimeErrorFor(int errnoValue, FileOperation operation, ChannelKind kind) noexcept;

} // namespace qts
