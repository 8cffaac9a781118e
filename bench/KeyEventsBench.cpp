// The event check runs before every step of the dialogue and the run: with nothing struck
// and nothing queued it must cost next to nothing.
#include "console/KeyEvents.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qts;

struct Armed {
    Armed() : events(hook) {
        events.initKeyEvents();
        for (int key = 1; key <= 6; ++key) events.armKey(key);
        for (int key = 1; key <= 4; ++key) events.bindKey(key, [] {});
    }
    KeyHook hook;
    KeyEvents events;
};

void BM_CheckWithNothingToDo(benchmark::State& state) {
    Armed a;
    for (auto _ : state) {
        a.events.checkEvents();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CheckWithNothingToDo);

// A press of F5, armed and never bound: collected, recorded, nothing delivered.
void BM_CheckCollectingAPress(benchmark::State& state) {
    Armed a;
    for (auto _ : state) {
        a.hook.strike(5);
        a.events.checkEvents();
    }
}
BENCHMARK(BM_CheckCollectingAPress);

// A press of a bound key whose handler returns: collected, queued, entered.
void BM_CheckDeliveringAPress(benchmark::State& state) {
    Armed a;
    for (auto _ : state) {
        a.hook.strike(1);
        a.events.checkEvents();
    }
}
BENCHMARK(BM_CheckDeliveringAPress);

} // namespace
