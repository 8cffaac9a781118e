#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace qts {

// The terminal's bytes that the key decoder has not yet reported as units, in order, so that
// a stroke taken into the keyboard buffer keeps the bytes it came from. The bytes of a
// sequence the decoder is passing over are not kept however long it runs: they can be no
// key, so only how many of them went is remembered.
class UnitBytes {
public:
    void append(std::span<const std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

    // The decoder has passed over `count` bytes of the unit it is in (they lead the bytes
    // kept): they go.
    void passingOver(std::size_t count) {
        if (count <= dropped_) return;
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count - dropped_));
        dropped_ = count;
    }

    // The next unit, of `length` bytes: `use` sees the part of them still kept (all of a
    // stroke's), then they go.
    template <class Use> void take(std::size_t length, Use use) {
        const auto kept = static_cast<std::ptrdiff_t>(length - dropped_);
        dropped_ = 0;
        use(bytes_.begin(), bytes_.begin() + kept);
        bytes_.erase(bytes_.begin(), bytes_.begin() + kept);
    }

private:
    std::deque<std::uint8_t> bytes_;
    std::size_t dropped_ = 0; // of the unit the decoder is in
};

} // namespace qts
