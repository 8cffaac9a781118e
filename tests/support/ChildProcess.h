#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace qts::test {

// Who the child process runs as.
enum class ChildUser {
    Same,
    // "nobody" (65534) when the tests run as root, who may write anything; else the
    // unprivileged user the tests already run as.
    Unprivileged,
};

// Runs `body` in a child process, for what must not touch the test process: limits,
// identities, signal dispositions, namespaces. Returns what `body` returned ("" when all
// went as expected), or how the child failed or died.
std::string runInChild(const std::function<std::string()>& body, ChildUser user = ChildUser::Same);

// Makes the calling (child) process "nobody" when it runs as root; returns "" or what failed.
std::string becomeUnprivileged();

// The text a child's body returns when what it needs is missing here; see `skipReason`.
inline constexpr std::string_view skipMark = "skip: ";
// The reason when `childResult` asks for the test to be skipped, else "".
std::string skipReason(const std::string& childResult);

// Collects the mismatches inside a child's body.
class ChildReport {
public:
    template <class Actual, class Expected>
    void expectEqual(const Actual& actual, const Expected& expected, std::string_view what) {
        if (actual == expected) return;
        std::ostringstream line;
        line << what << ": got " << actual << ", expected " << expected << '\n';
        text_ += line.str();
    }
    void expectTrue(bool condition, std::string_view what) {
        if (!condition) text_.append(what).append(" is false\n");
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace qts::test
