#pragma once

#include "console/StandardStreams.h"

#include <string>
#include <string_view>

namespace qts::test {

// Standard input and output in memory: redirection flags as the test sets them, input
// bytes scripted in advance, output captured.
class MemoryStreams : public StandardStreams {
public:
    MemoryStreams() = default;
    MemoryStreams(bool inputRedirected, bool outputRedirected)
        : inputRedirected_(inputRedirected), outputRedirected_(outputRedirected) {}

    bool inputRedirected() const override { return inputRedirected_; }
    bool outputRedirected() const override { return outputRedirected_; }
    int readInputByte() override;
    void writeOutput(std::span<const std::uint8_t> bytes) override;

    void setInputRedirected(bool redirected) { inputRedirected_ = redirected; }
    void setOutputRedirected(bool redirected) { outputRedirected_ = redirected; }
    // Appends bytes that standard input will deliver; after them it has ended.
    void addInput(std::string_view bytes) { input_ += bytes; }
    std::size_t inputLeft() const { return input_.size() - inputTaken_; }

    const std::string& output() const { return output_; }
    int writes() const { return writes_; }
    void clearOutput() { output_.clear(); }

private:
    bool inputRedirected_ = false;
    bool outputRedirected_ = false;
    std::string input_;
    std::size_t inputTaken_ = 0;
    std::string output_;
    int writes_ = 0;
};

} // namespace qts::test
