/*
 * Moves whole files in and out of strings in binary mode, so that no byte is translated; a failed
 * read gives a value, a failed write a test failure.
 */
#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qts::test {

std::optional<std::string> tryReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readFile(const std::filesystem::path& path) { return tryReadFile(path).value_or(std::string()); }

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends here, since writing to a failed stream leaves it failed.
    if (!out) ADD_FAILURE() << "cannot write " << path.string();
}

} // namespace qts::test
