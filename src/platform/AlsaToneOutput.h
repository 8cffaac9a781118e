#pragma once

#include "console/HelperThread.h"
#include "console/ToneOutput.h"
#include "errors/ThreadFailure.h"

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qts {

// The tone as a square wave of 1193180 / divisor Hz on the sound card, through ALSA. A
// writer thread of its own feeds the device in chunks of 5 ms, at most about 20 ms ahead of
// the sound, so start() and stop() only leave a request and return. A tone is played whole
// unless stop() or the next start() comes while it is still being written; a stop cuts it
// then, a start follows it.
class AlsaToneOutput final : public ToneOutput {
public:
    static constexpr unsigned sampleRate = 48000;

    // The tone on `device`, or null when it does not open at once (busy, absent) or its
    // writer thread cannot start (`HelperThread::none` as where no thread can). Opening
    // silences ALSA's own error messages for the process, as they would land on the screen.
    static std::unique_ptr<AlsaToneOutput> open(const char* device = "default",
                                                HelperThread writer = HelperThread::own);
    ~AlsaToneOutput() override;

    void start(std::uint16_t divisor, std::chrono::microseconds duration) override;
    void stop() override;

private:
    struct PcmCloser {
        void operator()(snd_pcm_t* pcm) const noexcept { snd_pcm_close(pcm); }
    };
    using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

    AlsaToneOutput(Pcm pcm, HelperThread writer);
    void writerLoop(std::stop_token stop) noexcept;
    void writeTones(std::stop_token& stop);
    // Writes one tone's samples; returns early when a new request or the stop comes.
    void play(std::uint16_t divisor, std::uint64_t frames, std::uint64_t request,
              std::stop_token& stop);
    // Waits until `until` unless a new request or the stop comes first; then true (and
    // the device's buffer dropped when the request is a stop).
    bool waitOrSuperseded(std::chrono::steady_clock::time_point until, std::uint64_t request,
                          std::stop_token& stop);

    Pcm pcm_; // the writer thread's alone once it runs

    // The request the writer takes next, guarded by mutex_: `request_` counts start() and
    // stop() calls, `frames_` is 0 for a stop.
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::uint64_t request_ = 0;
    std::uint16_t divisor_ = 0;
    std::uint64_t frames_ = 0;

    ThreadFailure failure_; // of the writer, rethrown by start and stop
    SmallStackThread writer_;
};

} // namespace qts
