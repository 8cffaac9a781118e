/*
 * Times TerminalRenderer::refresh on an 80 by 25 screen in four cases: nothing changed, one cell
 * changed with the second argument false or true, and a full repaint. The first three send a frame
 * before the loop, so the timed calls start from a screen already drawn.
 */
#include "platform/TerminalRenderer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace qts {
namespace {

// The renderer writing to /dev/null: the cost of building and sending frames.
struct Sink {
    Sink() : fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~Sink() { ::close(fd); }
    int fd;
    std::atomic<bool> repaintAll{false};
};

void unchangedFrame(benchmark::State& state) {
    Sink sink;
    // Declared after sink, so it is destroyed first, while the descriptor and the flag it was
    // given still exist.
    TerminalRenderer renderer(sink.fd, sink.repaintAll);
    ScreenModel screen(80, 25);
    renderer.refresh(screen, true);
    for (auto _ : state) renderer.refresh(screen, true);
}
BENCHMARK(unchangedFrame);

void throttledChange(benchmark::State& state) {
    Sink sink;
    TerminalRenderer renderer(sink.fd, sink.repaintAll);
    ScreenModel screen(80, 25);
    renderer.refresh(screen, true);
    std::uint8_t c = 0;
    for (auto _ : state) {
        // The counter wraps from 255 to 0, so the cell differs from the previous pass every time.
        screen.at(12, 40).character = ++c;
        renderer.refresh(screen, false);
    }
}
BENCHMARK(throttledChange);

void oneCellFrame(benchmark::State& state) {
    Sink sink;
    TerminalRenderer renderer(sink.fd, sink.repaintAll);
    ScreenModel screen(80, 25);
    renderer.refresh(screen, true);
    std::uint8_t c = 0;
    for (auto _ : state) {
        screen.at(12, 40).character = ++c;
        renderer.refresh(screen, true);
    }
}
BENCHMARK(oneCellFrame);

void fullFrame(benchmark::State& state) {
    Sink sink;
    TerminalRenderer renderer(sink.fd, sink.repaintAll);
    ScreenModel screen(80, 25);
    for (int i = 0; i < 80 * 25; ++i)
        screen.cells[i] = {static_cast<std::uint8_t>(0x80 + i % 64), static_cast<std::uint8_t>(i % 16)};
    for (auto _ : state) {
        // Raised on each pass because the cells themselves stay the same between refreshes.
        sink.repaintAll = true;
        renderer.refresh(screen, true);
    }
}
BENCHMARK(fullFrame);

} // namespace
} // namespace qts
