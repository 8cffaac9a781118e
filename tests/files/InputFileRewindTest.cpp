// Going back to the start of an input that cannot go back fails with that cause, not with
// whatever errno an earlier call left.
#include "files/FileFailure.h"
#include "files/InputFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

namespace qts {
namespace {

TEST(InputFileRewind, APipeCannotGoBackAndSaysSo) {
    // Standard input a pipe for the length of the test.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    {
        InputFile pipe = InputFile::standardInput();
        errno = ENOENT;
        try {
            pipe.rewind();
            ADD_FAILURE() << "a pipe went back";
        } catch (const FileFailure& failure) {
            EXPECT_EQ(failure.errnoValue, ESPIPE);
            EXPECT_EQ(failure.operation, FileOperation::Read);
        }
    }
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
}

} // namespace
} // namespace qts
