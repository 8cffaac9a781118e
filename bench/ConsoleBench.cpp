// What one short text in one row costs: the conversion run moves the cursor and prints one
// bar cell after every block, the dialogue echoes every key.
#include "console/Console.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace qts;

class NoDisplay : public Display {
public:
    // Handing the screen's address to DoNotOptimize makes the compiler treat the model as used,
    // although nothing is drawn.
    void refresh(const ScreenModel& screen, bool) override { benchmark::DoNotOptimize(&screen); }
    void bell() override {}
};

class NoStreams : public StandardStreams {
public:
    explicit NoStreams(bool outputRedirected) : outputRedirected_(outputRedirected) {}
    bool inputRedirected() const override { return false; }
    bool outputRedirected() const override { return outputRedirected_; }
    int readInputByte() override { return -1; }
    void writeOutput(std::span<const std::uint8_t> bytes) override { benchmark::DoNotOptimize(bytes.data()); }

private:
    bool outputRedirected_;
};

class NoTone : public ToneOutput {
public:
    void start(std::uint16_t, std::chrono::microseconds) override {}
    void stop() override {}
};

// Members are initialised in declaration order, so console stays last: its constructor takes
// display, streams and tones, and tones in turn takes tone.
struct Fixture {
    explicit Fixture(bool outputRedirected = false)
        : streams(outputRedirected), tones(tone), console(display, streams, tones, 80, 25) {
        console.clearScreen();
    }
    NoDisplay display;
    NoStreams streams;
    NoTone tone;
    ToneQueue tones;
    Console console;
};

// Built once, so the loops don't time the making of a string.
const std::string barCell(1, '\xDD');

void BM_ProgressBarCell(benchmark::State& state) {
    Fixture f;
    f.console.printText(std::string(20, '\xDD'));
    int column = 1;
    for (auto _ : state) {
        f.console.moveToColumn(column);
        f.console.printText(barCell);
        // Runs through columns 1 to 20 and wraps: 19 gives 20, and 20 % 20 + 1 gives 1.
        column = column % 20 + 1;
    }
}
BENCHMARK(BM_ProgressBarCell);

void BM_MenuLabel(benchmark::State& state) {
    Fixture f;
    const std::string label = "Dos => Win  ";
    for (auto _ : state) {
        // Going back to column 1 on each pass keeps the 12-character label on the same cells
        // instead of running along the row.
        f.console.moveToColumn(1);
        f.console.printText(label);
    }
}
BENCHMARK(BM_MenuLabel);

void BM_EchoGlyph(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.console.setCursor(10, 30);
        f.console.putGlyph('a');
    }
}
BENCHMARK(BM_EchoGlyph);

void BM_LineEndWithScroll(benchmark::State& state) {
    Fixture f;
    // Set once, outside the loop: each pass starts where the previous line end left the cursor.
    f.console.setCursor(24, 1);
    for (auto _ : state) f.console.printLine("");
}
BENCHMARK(BM_LineEndWithScroll);

void BM_RedirectedBarCell(benchmark::State& state) {
    // The flag makes NoStreams report redirected output; the bytes given to writeOutput are
    // dropped.
    Fixture f(true);
    for (auto _ : state) {
        f.console.moveToColumn(20);
        f.console.printText(barCell);
    }
}
BENCHMARK(BM_RedirectedBarCell);

} // namespace
