#include "plexa_bridge/complex_codec/wire.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "complex_codec/fail.hpp"
#include "plexa_bridge/complex_codec/messages.hpp"
#include "velmora/utf8.hpp"

namespace plexa_bridge::complex_codec {

PlexaError error(std::string_view message) {
  std::string text;
  text.reserve(msg::kPrefix.size() + message.size());
  text.append(msg::kPrefix).append(message);
  return PlexaError::invalid_args(std::move(text));
}

// ---------------------------------------------------------------- Writer

Writer::Writer(std::span<std::uint8_t> caller, ComplexLimits limits)
    : caller_(caller.data()), caller_capacity_(caller.size()), has_caller_(true), limits_(limits) {}

Writer Writer::with_prefix(std::span<const std::uint8_t> prefix, ComplexLimits limits) {
  Writer w;
  w.buf_.assign(prefix.begin(), prefix.end());
  w.limits_ = limits;
  return w;
}

void Writer::reserve_minimum(std::size_t size) {
  if (buf_.capacity() - buf_.size() >= size) return;
  const std::uint64_t budget = limits_.max_payload_bytes - std::min(limits_.max_payload_bytes, written_);
  // Grow geometrically, but never far beyond what the payload may still take.
  std::uint64_t grow = std::max<std::uint64_t>(size, std::min<std::uint64_t>(buf_.size(), budget));
  buf_.reserve(buf_.size() + grow);
}

void Writer::reserve_ahead(std::uint64_t bytes) {
  if (has_caller_) return;
  const std::uint64_t budget = limits_.max_payload_bytes - std::min(limits_.max_payload_bytes, written_);
  const std::uint64_t want = std::min(bytes, budget);
  if (buf_.capacity() - buf_.size() < want) buf_.reserve(buf_.size() + want);
}

PlexaStatus Writer::push(const std::uint8_t* data, std::size_t size) {
  std::uint64_t needed = written_ + size;
  if (needed < written_) needed = std::numeric_limits<std::uint64_t>::max();
  if (needed > limits_.max_payload_bytes) return failf(msg::kPayloadExceeds, limits_.max_payload_bytes);
  if (has_caller_) {
    if (needed > caller_capacity_) return failf(msg::kCallerOverflow, needed, caller_capacity_);
    if (size) std::memcpy(caller_ + written_, data, size);
  } else {
    reserve_minimum(size);
    buf_.insert(buf_.end(), data, data + size);
  }
  written_ = needed;
  return {};
}

PlexaStatus Writer::varint(std::uint64_t lo, std::uint64_t hi) {
  unsigned __int128 value = (static_cast<unsigned __int128>(hi) << 64) | lo;
  std::uint8_t bytes[19];
  std::size_t n = 0;
  do {
    std::uint8_t b = static_cast<std::uint8_t>(value & 0x7f);
    value >>= 7;
    if (value) b |= 0x80;
    bytes[n++] = b;
  } while (value);
  return push(bytes, n);
}

PlexaStatus Writer::zigzag(std::int64_t value) {
  const std::uint64_t u = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
  return varint(u);
}

PlexaStatus Writer::string(std::string_view text) {
  if (auto s = varint(text.size()); !s) return s;
  return push(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

PlexaStatus Writer::float32(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint8_t b[4] = {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
                             std::uint8_t(bits >> 24)};
  return push(b, 4);
}

PlexaStatus Writer::float64(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return push(b, 8);
}

// ---------------------------------------------------------------- Reader

PlexaResult<Reader> Reader::create(std::span<const std::uint8_t> data, ComplexLimits limits) {
  if (data.size() > limits.max_payload_bytes) return failf(msg::kPayloadExceeds, limits.max_payload_bytes);
  return Reader(data, limits);
}

PlexaResult<std::uint8_t> Reader::byte() {
  if (pos_ >= data_.size()) return fail(msg::kTruncated);
  return data_[pos_++];
}

PlexaResult<std::span<const std::uint8_t>> Reader::raw(std::size_t count) {
  if (count > remaining()) return fail(msg::kTruncated);
  auto out = data_.subspan(pos_, count);
  pos_ += count;
  return out;
}

PlexaResult<std::uint64_t> Reader::varint() {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (pos_ >= data_.size()) return fail(msg::kTruncated);
    const std::uint8_t b = data_[pos_++];
    if (i == 9) {
      // Only one value bit is left for the tenth byte.
      if ((b & 0x7f) > 1) return fail(msg::kVarint64);
      if (b & 0x80) return fail(msg::kVarintTooLong);
    }
    value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if (!(b & 0x80)) return value;
  }
  return value;  // not reached: the tenth byte always ends the loop
}

PlexaResult<std::int64_t> Reader::zigzag() {
  auto u = varint();
  if (!u) return std::unexpected(std::move(u.error()));
  return static_cast<std::int64_t>((*u >> 1) ^ (0 - (*u & 1)));
}

PlexaResult<std::uint64_t> Reader::length() {
  auto n = varint();
  if (n && *n > limits_.max_collection_len) return failf(msg::kCollectionLength, limits_.max_collection_len);
  return n;
}

PlexaResult<std::string_view> Reader::string() {
  auto n = length();
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n > remaining()) return fail(msg::kTruncated);
  std::string_view text(reinterpret_cast<const char*>(data_.data() + pos_), *n);
  if (!velmora::utf8::valid(text)) return fail(msg::kInvalidUtf8);
  pos_ += *n;
  return text;
}

PlexaResult<double> Reader::float32() {
  auto b = raw(4);
  if (!b) return std::unexpected(std::move(b.error()));
  const auto& p = *b;
  const std::uint32_t bits =
      std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  return static_cast<double>(std::bit_cast<float>(bits));
}

PlexaResult<double> Reader::float64() {
  auto b = raw(8);
  if (!b) return std::unexpected(std::move(b.error()));
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t((*b)[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

}  // namespace plexa_bridge::complex_codec
