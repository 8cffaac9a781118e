#pragma once

// The whole of a file as bytes, in one call: what a test puts in a file the program reads,
// and takes out of one it wrote.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qts::test {

// The bytes the file holds; nothing when it cannot be opened.
std::optional<std::string> tryReadFile(const std::filesystem::path& path);

// The bytes the file holds; empty when it cannot be opened, which a comparison with the
// bytes a test expects then shows.
std::string readFile(const std::filesystem::path& path);

// Makes the file hold exactly `bytes`, created or cut to them; a test whose file cannot be
// written fails there.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace qts::test
