#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qts::test {

// A fresh folder under the system's temporary directory, removed with all it holds.
class TemporaryFolder {
public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    const std::filesystem::path& path() const { return path_; }
    // The full name of `relative` inside the folder.
    std::string operator/(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

} // namespace qts::test
