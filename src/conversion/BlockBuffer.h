#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace qts {

// A buffer a conversion moves its blocks through, reused for every block. It starts
// on a page boundary: the kernel copies a read into a buffer off a 64-byte boundary (as
// plain new[] gives, 16 bytes into a page) several times slower, which doubles the time of
// a whole conversion.
class BlockBuffer {
public:
    static constexpr std::size_t alignment = 4096;

    explicit BlockBuffer(std::size_t size)
        : bytes_(static_cast<std::uint8_t*>(::operator new(size, std::align_val_t{alignment}))),
          size_(size) {}

    std::size_t size() const noexcept { return size_; }
    // The first `count` bytes (at most size()).
    std::span<std::uint8_t> first(std::size_t count) const noexcept {
        return {bytes_.get(), count < size_ ? count : size_};
    }

private:
    struct Release {
        void operator()(std::uint8_t* p) const noexcept {
            ::operator delete(p, std::align_val_t{alignment});
        }
    };
    std::unique_ptr<std::uint8_t, Release> bytes_;
    std::size_t size_;
};

} // namespace qts
