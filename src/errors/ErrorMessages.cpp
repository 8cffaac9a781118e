/*
 * Turns a run-time error number into its report text by scanning one constant table from the top.
 */
#include "errors/ErrorMessages.h"

#include <array>
#include <utility>

namespace qts {

namespace {

// The row for 255 must stay last, since errorText falls back on it. The array size must equal the
// row count: with too few rows, the spare elements at the end hold 0 and an empty text, which
// would become the fallback.
constexpr std::array<std::pair<int, std::string_view>, 23> errorMessages{{
    {err::IllegalFunctionCall, "Illegal function call"},
    {err::OutOfStringSpace, "Out of string space"},
    {err::LineBufferOverflow, "Line buffer overflow"},
    {err::DeviceTimeout, "Device timeout"},
    {err::DeviceFault, "Device fault"},
    {err::OutOfPaper, "Out of paper"},
    {err::BadFileNameOrNumber, "Bad file name or number"},
    {err::FileNotFound, "File not found"},
    {err::BadFileMode, "Bad file mode"},
    {err::FileAlreadyOpen, "File already open"},
    {err::DeviceIoError, "Device I/O error"},
    {err::DiskFull, "Disk full"},
    {err::InputPastEndOfFile, "Input past end of file"},
    {err::BadRecordNumber, "Bad record number"},
    {err::BadFileName, "Bad file name"},
    {err::TooManyFiles, "Too many files"},
    {err::DeviceUnavailable, "Device unavailable"},
    {err::PermissionDenied, "Permission denied"},
    {err::DiskNotReady, "Disk not ready"},
    {err::DiskMediaError, "Disk-media error"},
    {err::PathFileAccessError, "Path/File access error"},
    {err::PathNotFound, "Path not found"},
    {err::Unprintable, "Unprintable error"},
}};

} // namespace

// The view returned points at a string literal, so it stays valid for the whole run.
std::string_view errorText(int number) noexcept {
    for (const auto& [n, text] : errorMessages)
        if (n == number) return text;
    // No row matched: 100, for instance, gets the text of 255.
    return errorMessages.back().second;
}

} // namespace qts
