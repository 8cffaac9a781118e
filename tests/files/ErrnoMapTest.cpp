#include "files/ErrnoMap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace qts {
namespace {

using Op = FileOperation;
constexpr ChannelKind disk = ChannelKind::DiskFile;
constexpr ChannelKind device = ChannelKind::CharacterDevice;

struct Case {
    int errnoValue;
    Op operation;
    ChannelKind kind;
    int number;
};

const Case cases[] = {
    // A directory of the path is missing, or is no directory.
    {ENOENT, Op::Open, disk, 76},
    {ENOENT, Op::Create, disk, 76},
    {ENOTDIR, Op::Open, disk, 76},
    {ENOTDIR, Op::Create, disk, 76},
    {ELOOP, Op::Open, disk, 76},
    {ENAMETOOLONG, Op::Open, disk, 64},
    {ENAMETOOLONG, Op::Create, disk, 64},
    // Every access refused.
    {EACCES, Op::Open, disk, 75},
    {EACCES, Op::Create, disk, 75},
    {EPERM, Op::Open, disk, 75},
    {EACCES, Op::Write, disk, 75},
    {EISDIR, Op::Open, disk, 75},
    {EISDIR, Op::Create, disk, 75},
    // Writing where nothing may be written, or where a lock or a user holds the file.
    {EROFS, Op::Create, disk, 70},
    {EROFS, Op::Write, disk, 70},
    {EROFS, Op::Truncate, disk, 70},
    {EBUSY, Op::Open, disk, 70},
    {EBUSY, Op::Open, device, 70},
    {ETXTBSY, Op::Open, disk, 70},
    {ETXTBSY, Op::Write, disk, 70},
    {EAGAIN, Op::Open, disk, 70},
    {EWOULDBLOCK, Op::Write, disk, 70},
    // Out of descriptors.
    {EMFILE, Op::Open, disk, 67},
    {ENFILE, Op::Create, disk, 67},
    {EMFILE, Op::Open, device, 67},
    // Out of room, the device kind included (the full device says so).
    {ENOSPC, Op::Write, disk, 61},
    {ENOSPC, Op::Create, disk, 61},
    {EDQUOT, Op::Write, disk, 61},
    {EFBIG, Op::Write, disk, 61},
    {EFBIG, Op::Truncate, disk, 61},
    {ENOSPC, Op::Write, device, 61},
    {ENOSPC, Op::Close, disk, 61},
    // No unit behind a device name, no reader behind a FIFO.
    {ENXIO, Op::Open, device, 68},
    {ENXIO, Op::Open, disk, 68},
    {ENODEV, Op::Open, disk, 68},
    // I/O errors: the device's own, or the file's access.
    {EIO, Op::Read, device, 57},
    {EIO, Op::Write, device, 57},
    {EIO, Op::Open, device, 57},
    {EIO, Op::Close, device, 57},
    {EIO, Op::Read, disk, 75},
    {EIO, Op::Write, disk, 75},
    {EIO, Op::Close, disk, 75},
    // Whatever else a device's transfer meets is a device error.
    {EPIPE, Op::Write, device, 57},
    {EAGAIN, Op::Read, device, 57},
    {EACCES, Op::Read, device, 57},
    {EBADF, Op::Write, device, 57},
    // A failed length is a failed positioning.
    {EINVAL, Op::Length, disk, 63},
    {EOVERFLOW, Op::Length, disk, 63},
    // Anything else.
    {EBADF, Op::Write, disk, 75},
    {EINVAL, Op::Truncate, disk, 75},
    {EXDEV, Op::Open, disk, 75},
    {EOVERFLOW, Op::Open, disk, 75},
    {EPIPE, Op::Open, device, 75},
    {0, Op::Read, disk, 75},
};

TEST(ErrnoMap, EachErrnoOfEachRequestHasItsNumber) {
    for (const Case& c : cases) {
        EXPECT_EQ(runTimeErrorFor(c.errnoValue, c.operation, c.kind), c.number)
            << std::strerror(c.errnoValue) << ", operation " << static_cast<int>(c.operation)
            << (c.kind == disk ? ", disk file" : ", device");
    }
}

} // namespace
} // namespace qts
