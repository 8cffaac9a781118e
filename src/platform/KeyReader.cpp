#include "platform/KeyReader.h"


#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

namespace qts {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until `deadline`, rounded up so that the quiet has really passed.
int millisecondsUntil(Clock::time_point deadline) noexcept {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

KeyReader::KeyReader(int terminal, Bell bell, ResizeWatch resize, CodePage terminalPage,
                     HelperThread reader, std::source_location where)
    : terminal_(terminal), bell_(std::move(bell)), resize_(std::move(resize)),
      stopRequested_(where), breakStruck_(where), room_(where), decoder_(terminalPage),
      thread_(startHelperThread(reader, [this](std::stop_token stop) { run(std::move(stop)); })) {
    onTheMainFlow_ = !thread_.joinable();
    if (onTheMainFlow_) hook_.pollWith(this);
}

std::optional<KeyStroke> KeyReader::takeKey() {
    failure_.rethrowIfAny();
    std::unique_lock lock(mutex_);
    keysTaken_ = true;
    if (onTheMainFlow_) {
        lock.unlock();
        pollKeyboard(); // what the terminal sent so far comes first
        lock.lock();
    }
    if (buffer_.empty()) return std::nullopt;
    const BufferedKey key = buffer_.front();
    buffer_.pop_front();
    typedBytes_.erase(typedBytes_.begin(), typedBytes_.begin() + key.length);
    if (buffer_.size() + 1 == bufferCapacity) room_.signal();
    return key.stroke;
}

template <class Ready> bool KeyReader::waitUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (onTheMainFlow_) {
        // The rounds end with the terminal, which `ready` counts as something to return for.
        while (!ready() && !resized_) {
            lock.unlock();
            readOnTheMainFlow(true);
            lock.lock();
        }
    } else {
        activity_.wait(lock, [&] { return ready() || resized_; });
    }
    if (ready()) return false;
    resized_ = false;
    lock.unlock();
    if (resize_.repaint) resize_.repaint();
    lock.lock();
    return true;
}

bool KeyReader::waitForStrike() {
    std::unique_lock lock(mutex_);
    // Nobody takes keys meanwhile: a reader that waits for room would wait for ever.
    if (keysTaken_) {
        keysTaken_ = false;
        room_.signal();
    }
    const bool resized = waitUntil(lock, [this] { return hook_.anyStruck() || gone_; });
    failure_.rethrowIfAny();
    return resized || hook_.anyStruck();
}

bool KeyReader::waitForActivity() {
    std::unique_lock lock(mutex_);
    keysTaken_ = true;
    const bool resized =
        waitUntil(lock, [this] { return !buffer_.empty() || hook_.anyStruck() || gone_; });
    failure_.rethrowIfAny();
    return resized || !buffer_.empty() || hook_.anyStruck();
}

void KeyReader::flushKeys() {
    // On the main flow what the terminal holds was typed before the flush too: it is read
    // and dropped a read at a time, so that no full buffer leaves the rest unread.
    do {
        std::lock_guard lock(mutex_);
        buffer_.clear();
        typedBytes_.clear();
        room_.signal();
    } while (onTheMainFlow_ && !gone() && readOnTheMainFlow(false) == Round::read);
}

std::vector<std::uint8_t> KeyReader::stopAndTakeTypedAhead() {
    if (onTheMainFlow_) {
        // The keys still in the terminal were typed ahead too, after those of the buffer.
        try {
            takeInWhatCame();
        } catch (...) {
            // They stay in the terminal for whatever reads it next, behind those handed over.
        }
    }
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> bytes(typedBytes_.begin(), typedBytes_.end());
    buffer_.clear();
    typedBytes_.clear();
    gone_ = true;
    return bytes;
}

bool KeyReader::waitingForRoom() {
    std::lock_guard lock(mutex_);
    return keysTaken_ && buffer_.size() >= bufferCapacity;
}

bool KeyReader::gone() {
    std::lock_guard lock(mutex_);
    return gone_;
}

// A failure of the reader (its bell, say) ends its keyboard: the main flow's waits wake and
// rethrow it.
void KeyReader::run(std::stop_token stop) noexcept {
    try {
        std::stop_callback wake(stop, [this] { stopRequested_.signal(); });
        while (!stop.stop_requested() && readRound(true, &stop) != Round::ended) {
        }
    } catch (...) {
        failure_.hand(std::current_exception());
        {
            std::lock_guard lock(mutex_);
            gone_ = true;
        }
        activity_.notify_all();
    }
}

KeyReader::Round KeyReader::readOnTheMainFlow(bool wait) {
    try {
        return readRound(wait, nullptr);
    } catch (...) {
        std::lock_guard lock(mutex_);
        gone_ = true;
        throw;
    }
}

void KeyReader::pollKeyboard() {
    if (!gone()) readOnTheMainFlow(false);
}

void KeyReader::takeInWhatCame() {
    while (!gone() && readOnTheMainFlow(false) == Round::read) {
    }
}

KeyReader::Round KeyReader::readRound(bool wait, const std::stop_token* stop) {
    const bool ownThread = stop != nullptr;
    // poll() passes over a descriptor of -1: the notice when there is none, the terminal
    // while the buffer waits for room, the reader thread's own notices on the main flow.
    pollfd fds[4] = {{waitingForRoom() ? -1 : terminal_, POLLIN, 0},
                     {ownThread ? stopRequested_.fd() : -1, POLLIN, 0},
                     {resize_.notice, POLLIN, 0},
                     {ownThread ? room_.fd() : -1, POLLIN, 0}};
    const int timeout = !wait ? 0 : decoder_.holding() ? millisecondsUntil(quietAt_) : -1;
    const int ready = ::poll(fds, 4, timeout);
    if (ready < 0) {
        if (errno == EINTR) return Round::nothingRead;
        endOfTerminal();
        return Round::ended;
    }
    if (ownThread && stop->stop_requested()) return Round::ended;
    if (ready == 0) {
        // A wait ends without input only once the quiet has passed; a look may come sooner.
        if (decoder_.holding() && (wait || Clock::now() >= quietAt_)) {
            decoder_.quietElapsed(decoded_);
            deliver();
        }
        return Round::nothingRead;
    }
    if (fds[2].revents & POLLIN) noticeResize();
    if (fds[3].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(room_.fd(), &count, sizeof count);
    }
    const short events = fds[0].revents;
    if (events == 0) return Round::nothingRead;
    if (events & POLLNVAL) {
        endOfTerminal();
        return Round::ended;
    }
    std::array<std::uint8_t, 256> bytes;
    const ssize_t n = ::read(terminal_, bytes.data(), bytes.size());
    if (n > 0) {
        const std::span read(bytes.data(), static_cast<std::size_t>(n));
        unitBytes_.append(read);
        decoder_.feed(read, decoded_);
        deliver();
        unitBytes_.passingOver(decoder_.passingOver());
        quietAt_ = Clock::now() + KeyDecoder::quietTime;
        return Round::read;
    }
    const bool retry = n < 0 && (errno == EINTR || errno == EAGAIN);
    if (retry && !(events & (POLLHUP | POLLERR))) return Round::nothingRead;
    endOfTerminal();
    return Round::ended;
}

// The strokes of one read reach the buffer together, so a flush never keeps part of them.
void KeyReader::deliver() {
    if (decoded_.empty()) return;
    for (const DecodedKey& key : decoded_) {
        if (key.kind == DecodedKey::Kind::refused && bell_) bell_();
    }
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        for (const DecodedKey& key : decoded_) {
            unitBytes_.take(key.length, [&](auto first, auto last) {
                if (key.kind != DecodedKey::Kind::stroke) return;
                const bool taken = key.functionKey >= 1 && key.functionKey <= KeyHook::keyCount &&
                                   hook_.strike(key.functionKey);
                if (taken) return;
                if (isBreakStroke(key.stroke) && hook_.strikeBreak()) {
                    breakStruck_.signal();
                    return;
                }
                // A read is taken whole: the reading stops only before the next one.
                if (buffer_.size() < bufferCapacity || keysTaken_) {
                    // Only a buffered stroke keeps its bytes, to be given back at the end.
                    buffer_.push_back({key.stroke, static_cast<std::uint8_t>(key.length)});
                    typedBytes_.insert(typedBytes_.end(), first, last);
                } else {
                    dropped = true;
                }
            });
        }
    }
    activity_.notify_all();
    // Strokes dropped from one read ring once together: a flood of keys does not become a
    // flood of bells.
    if (dropped && bell_) bell_();
    decoded_.clear();
}

void KeyReader::noticeResize() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(resize_.notice, &count, sizeof count);
    {
        std::lock_guard lock(mutex_);
        resized_ = true;
    }
    activity_.notify_all();
}

void KeyReader::endOfTerminal() {
    decoder_.quietElapsed(decoded_);
    deliver();
    {
        std::lock_guard lock(mutex_);
        gone_ = true;
    }
    activity_.notify_all();
}

} // namespace qts
