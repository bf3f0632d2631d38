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

#include "velmora/result.hpp"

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

// The readers both formats build on: a little-endian u32, or `count`
// bytes, at `pos`, moving `pos` past them; `short_text` when they are not there.
inline velmora::Result<uint32_t> read_u32_le_or(std::span<const uint8_t> bytes, uint64_t& pos, const char* short_text) {
  uint32_t value = 0;
  if (!load_u32_le(bytes, pos, &value)) return velmora::fail(short_text);
  pos += 4;
  return value;
}

inline velmora::Result<std::span<const uint8_t>> read_slice_or(std::span<const uint8_t> bytes, uint64_t& pos, uint64_t count,
                                                               const char* short_text) {
  if (!bytes_remain(bytes, pos, count)) return velmora::fail(short_text);
  auto slice = bytes.subspan(size_t(pos), size_t(count));
  pos += count;
  return slice;
}

}  // namespace velmora_ui
