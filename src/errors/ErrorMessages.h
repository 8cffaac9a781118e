#pragma once

#include <string_view>

namespace qts {

// The run-time error numbers and their texts. The report knows the text of each; on Linux
// no operation of the program raises 24, 25, 27, 71 or 72 (failures of printers and floppy
// drives), which stay in the table so that every number keeps its text.
namespace err {
inline constexpr int IllegalFunctionCall = 5;
inline constexpr int OutOfStringSpace = 14;
inline constexpr int LineBufferOverflow = 23;
inline constexpr int DeviceTimeout = 24;
inline constexpr int DeviceFault = 25;
inline constexpr int OutOfPaper = 27;
inline constexpr int BadFileNameOrNumber = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int BadFileMode = 54;
inline constexpr int FileAlreadyOpen = 55;
inline constexpr int DeviceIoError = 57;
inline constexpr int DiskFull = 61;
inline constexpr int InputPastEndOfFile = 62;
inline constexpr int BadRecordNumber = 63;
inline constexpr int BadFileName = 64;
inline constexpr int TooManyFiles = 67;
inline constexpr int DeviceUnavailable = 68;
inline constexpr int PermissionDenied = 70;
inline constexpr int DiskNotReady = 71;
inline constexpr int DiskMediaError = 72;
inline constexpr int PathFileAccessError = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int Unprintable = 255;
} // namespace err

// The text the report shows for a number; a number without a text of its own has the text
// of 255, "Unprintable error".
std::string_view errorText(int number) noexcept;

} // namespace qts
