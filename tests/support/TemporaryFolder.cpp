/*
 * Makes a uniquely named folder with mkdtemp, which fills in the X's, and on destruction gives
 * permissions back from the top down before removing the tree.
 */
#include "support/TemporaryFolder.h"

#include <stdlib.h>

#include <system_error>

namespace qts::test {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qts-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    namespace fs = std::filesystem;
    // The filesystem calls report here instead of throwing, since an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    // Tests take permissions away; give them back so everything can go.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator descends on increment, so a directory is opened up just before it is
        // entered. Links are passed over because permissions would follow them to their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

std::string TemporaryFolder::operator/(std::string_view relative) const {
    return (path_ / relative).string();
}

} // namespace qts::test
