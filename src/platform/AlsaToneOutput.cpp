#include "platform/AlsaToneOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <vector>

namespace qts {

namespace {

constexpr unsigned bufferMicroseconds = 30000;
constexpr std::uint64_t chunkFrames = AlsaToneOutput::sampleRate / 200;  // 5 ms
constexpr std::uint64_t aheadFrames = AlsaToneOutput::sampleRate / 50;  // 20 ms
constexpr std::int16_t amplitude = 6000;
constexpr double timerClock = 1193180.0;
// More than the other helpers: the samples go through ALSA's plugins (a sound server's too).
constexpr std::size_t writerStackBytes = 1024 * 1024;

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

} // namespace

std::unique_ptr<AlsaToneOutput> AlsaToneOutput::open(const char* device, HelperThread writer) {
    snd_lib_error_set_handler(ignoreAlsaError);
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    Pcm pcm(raw);
    if (snd_pcm_set_params(raw, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sampleRate,
                           1, bufferMicroseconds) < 0)
        return nullptr;
    std::unique_ptr<AlsaToneOutput> tone(new AlsaToneOutput(std::move(pcm), writer));
    // Without its writer the sound card makes no tone: another backend makes it.
    if (!tone->writer_.joinable()) return nullptr;
    return tone;
}

AlsaToneOutput::AlsaToneOutput(Pcm pcm, HelperThread writer)
    : pcm_(std::move(pcm)),
      writer_(startHelperThread(writer, [this](std::stop_token stop) { writerLoop(stop); },
                                writerStackBytes)) {}

AlsaToneOutput::~AlsaToneOutput() {
    writer_.request_stop();
    if (writer_.joinable()) writer_.join();
    snd_pcm_drop(pcm_.get());
}

void AlsaToneOutput::start(std::uint16_t divisor, std::chrono::microseconds duration) {
    failure_.rethrowIfAny();
    const auto frames = static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0)) *
                        sampleRate / 1000000;
    {
        std::lock_guard lock(mutex_);
        ++request_;
        divisor_ = divisor;
        frames_ = std::max<std::uint64_t>(frames, 1);
    }
    changed_.notify_one();
}

void AlsaToneOutput::stop() {
    failure_.rethrowIfAny();
    {
        std::lock_guard lock(mutex_);
        ++request_;
        frames_ = 0;
    }
    changed_.notify_one();
}

// A failure ends the writer; the next start or stop, on the tone player's thread or the
// main flow, rethrows it.
void AlsaToneOutput::writerLoop(std::stop_token stop) noexcept {
    try {
        writeTones(stop);
    } catch (...) {
        failure_.hand(std::current_exception());
    }
}

void AlsaToneOutput::writeTones(std::stop_token& stop) {
    std::uint64_t taken = 0;
    for (;;) {
        std::uint16_t divisor;
        std::uint64_t frames;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait(lock, stop, [&] { return request_ != taken; })) return;
            taken = request_;
            divisor = divisor_;
            frames = frames_;
        }
        // A stop with the last tone all written lets its tail, still in the buffer, sound.
        if (frames == 0) continue;
        const snd_pcm_state_t state = snd_pcm_state(pcm_.get());
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED)
            snd_pcm_prepare(pcm_.get());
        play(divisor, frames, taken, stop);
    }
}

bool AlsaToneOutput::waitOrSuperseded(std::chrono::steady_clock::time_point until,
                                       std::uint64_t request, std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, stop, until, [&] { return request_ != request; }))
        return stop.stop_requested();
    const bool stopped = frames_ == 0;
    // The cut may wait for the device: never with the lock held, which start and stop take.
    lock.unlock();
    if (stopped) snd_pcm_drop(pcm_.get()); // stopped while still sounding: cut it
    return true;
}

void AlsaToneOutput::play(std::uint16_t divisor, std::uint64_t frames, std::uint64_t request,
                          std::stop_token& stop) {
    using namespace std::chrono;
    const double cycles = timerClock / (divisor == 0 ? 65536.0 : divisor) / sampleRate;
    double phase = 0;
    std::vector<std::int16_t> chunk(chunkFrames);
    // The writer keeps at most `aheadFrames` before the sound by its own clock too, so that
    // a stop still finds most of a long tone unwritten on a device that takes all at once.
    const auto begun = steady_clock::now();
    const auto timeOf = [&](std::uint64_t frame) {
        return begun + microseconds(frame * 1000000 / sampleRate);
    };
    std::uint64_t sent = 0;
    while (sent < frames) {
        const auto notBefore = timeOf(sent > aheadFrames ? sent - aheadFrames : 0);
        if (waitOrSuperseded(notBefore, request, stop)) return;
        const std::uint64_t n = std::min(frames - sent, chunkFrames);
        for (std::uint64_t i = 0; i < n; ++i) {
            chunk[i] = phase < 0.5 ? amplitude : static_cast<std::int16_t>(-amplitude);
            phase += cycles;
            phase -= static_cast<int>(phase);
        }
        std::uint64_t done = 0;
        while (done < n) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), chunk.data() + done, n - done);
            if (written >= 0) {
                done += static_cast<std::uint64_t>(written);
            } else if (written == -EAGAIN) {
                // The device's buffer is full; wait a little for room, minding requests.
                snd_pcm_wait(pcm_.get(), 5);
                if (waitOrSuperseded(steady_clock::now(), request, stop)) return;
            } else if (snd_pcm_recover(pcm_.get(), static_cast<int>(written), 1) < 0) {
                return; // the device has failed: this tone stays silent
            }
        }
        sent += n;
    }
}

} // namespace qts
