#pragma once
// A read-only slice of one held byte buffer. Slices of the same buffer share
// it by reference count, so many (even overlapping) slices of one archive
// cost the archive's bytes once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace velmora_ui {

class SharedBytes {
 public:
  SharedBytes() = default;
  // The `size` bytes at `offset` of `owner`; the caller keeps them in range.
  SharedBytes(std::shared_ptr<const std::vector<uint8_t>> owner, size_t offset, size_t size)
      : owner_(std::move(owner)), offset_(offset), size_(size) {}

  const uint8_t* data() const { return owner_ ? owner_->data() + offset_ : nullptr; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> span() const { return {data(), size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), size_}; }
  std::vector<uint8_t> to_vector() const { return {data(), data() + size_}; }

  // The buffer held, shared with every other slice of it.
  const std::shared_ptr<const std::vector<uint8_t>>& owner() const { return owner_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> owner_;
  size_t offset_ = 0;
  size_t size_ = 0;
};

// Bounded little-endian loads used by the workshop's binary readers: the
// value at `pos`, or false when fewer than four bytes remain there.
inline bool load_u32_le(std::span<const uint8_t> bytes, uint64_t pos, uint32_t* out) {
  if (pos > bytes.size() || bytes.size() - pos < 4) return false;
  const uint8_t* p = bytes.data() + pos;
  *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return true;
}

// True when `count` bytes remain at `pos`.
inline bool bytes_remain(std::span<const uint8_t> bytes, uint64_t pos, uint64_t count) {
  return pos <= bytes.size() && bytes.size() - pos >= count;
}

}  // namespace velmora_ui
