#include "files/ErrnoMap.h"

#include "errors/ErrorMessages.h"

#include <array>
#include <cerrno>

namespace qts {

namespace {

constexpr unsigned bit(FileOperation operation) {
    return 1u << static_cast<unsigned>(operation);
}

constexpr unsigned anyOperation = ~0u;
constexpr unsigned transfers =
    bit(FileOperation::Read) | bit(FileOperation::Write) | bit(FileOperation::Close);
constexpr int anyErrno = 0;

enum class Kinds { Any, DiskFile, CharacterDevice };

struct Row {
    int errnoValue; // anyErrno matches every value
    unsigned operations;
    Kinds kinds;
    int number;
};

// The first row that matches decides. EWOULDBLOCK is EAGAIN on Linux.
constexpr std::array rows{
    Row{ENOENT, anyOperation, Kinds::Any, err::PathNotFound},
    Row{ENOTDIR, anyOperation, Kinds::Any, err::PathNotFound},
    Row{ELOOP, anyOperation, Kinds::Any, err::PathNotFound},
    Row{ENAMETOOLONG, anyOperation, Kinds::Any, err::BadFileName},
    // A device without a unit behind it, a FIFO without a reader.
    Row{ENXIO, anyOperation, Kinds::Any, err::DeviceUnavailable},
    Row{ENODEV, anyOperation, Kinds::Any, err::DeviceUnavailable},
    Row{EMFILE, anyOperation, Kinds::Any, err::TooManyFiles},
    Row{ENFILE, anyOperation, Kinds::Any, err::TooManyFiles},
    // No room left, also under a quota or a file size limit.
    Row{ENOSPC, anyOperation, Kinds::Any, err::DiskFull},
    Row{EDQUOT, anyOperation, Kinds::Any, err::DiskFull},
    Row{EFBIG, anyOperation, Kinds::Any, err::DiskFull},
    // Every other failure of a device's transfer or close is the device's own.
    Row{anyErrno, transfers, Kinds::CharacterDevice, err::DeviceIoError},
    Row{EROFS, anyOperation, Kinds::Any, err::PermissionDenied},
    // Locked or busy: a lease, a running program's text, a device in use elsewhere.
    Row{EBUSY, anyOperation, Kinds::Any, err::PermissionDenied},
    Row{ETXTBSY, anyOperation, Kinds::Any, err::PermissionDenied},
    Row{EAGAIN, anyOperation, Kinds::Any, err::PermissionDenied},
    Row{EACCES, anyOperation, Kinds::Any, err::PathFileAccessError},
    Row{EPERM, anyOperation, Kinds::Any, err::PathFileAccessError},
    Row{EISDIR, anyOperation, Kinds::Any, err::PathFileAccessError},
    Row{EIO, anyOperation, Kinds::CharacterDevice, err::DeviceIoError},
    Row{EIO, anyOperation, Kinds::DiskFile, err::PathFileAccessError},
    // Finding the length is a positioning request.
    Row{anyErrno, bit(FileOperation::Length), Kinds::Any, err::BadRecordNumber},
};

constexpr bool matches(const Row& row, int errnoValue, FileOperation operation, ChannelKind kind) {
    if (row.errnoValue != anyErrno && row.errnoValue != errnoValue) return false;
    if ((row.operations & bit(operation)) == 0) return false;
    switch (row.kinds) {
    case Kinds::Any: return true;
    case Kinds::DiskFile: return kind == ChannelKind::DiskFile;
    case Kinds::CharacterDevice: return kind == ChannelKind::CharacterDevice;
    }
    return false;
}

} // namespace

int runTimeErrorFor(int errnoValue, FileOperation operation, ChannelKind kind) noexcept {
    for (const Row& row : rows)
        if (matches(row, errnoValue, operation, kind)) return row.number;
    return err::PathFileAccessError;
}

} // namespace qts
