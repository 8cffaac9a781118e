#pragma once

#include "errors/RunTimeError.h"
#include "files/ErrnoMap.h"
#include "files/FileChannels.h"
#include "posix/Transfer.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace qts::test {

// The number of the run-time error `action` raised, or 0 when it raised none.
template <class Action> int raisedNumber(Action&& action) {
    try {
        action();
    } catch (const RunTimeError& error) {
        return error.number();
    }
    return 0;
}

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeWholeFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The channel's bytes from `offset` on, read on its descriptor as the run's data path reads
// them: fewer than `count` at the end.
inline std::string readOnChannel(FileChannels& channels, int channel, std::int64_t offset,
                                 std::size_t count) {
    std::string text(count, '\0');
    const Transfer got = readAll(channels.openRecord(channel).fd.get(),
                                 {reinterpret_cast<std::uint8_t*>(text.data()), count}, offset);
    return text.substr(0, got.done);
}

// Writes `bytes` at `offset` where the channel's writes go, as the run's data path does.
inline bool writeOnChannel(FileChannels& channels, int channel, std::int64_t offset,
                           std::span<const std::uint8_t> bytes) {
    return writeAll(channels.openRecord(channel).writeFd(), bytes, offset).complete(bytes.size());
}

// The number a transfer on the channel is refused with when the channel lacks the access
// (`operation` Read or Write), as the run refuses it; 0 when the channel has it.
inline int refusalNumber(const FileChannel& record, FileOperation operation) {
    const bool granted = operation == FileOperation::Read ? record.readable : record.writable;
    return granted ? 0 : runTimeErrorFor(record.accessRefusedBy, operation, record.kind);
}

} // namespace qts::test
