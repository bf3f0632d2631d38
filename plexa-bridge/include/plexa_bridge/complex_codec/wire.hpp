#pragma once
// Byte-level writer and reader of the complex codec: LEB128 varints, zigzag,
// length-prefixed UTF-8 strings and little-endian floats, all under limits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plexa_bridge/complex_codec/limits.hpp"
#include "plexa_bridge/error.hpp"

namespace plexa_bridge::complex_codec {

// The codec's own error: "complex codec: " + message, invalid arguments.
PlexaError error(std::string_view message);

class Writer {
 public:
  // Writes straight into the caller's memory; nothing is buffered.
  Writer(std::span<std::uint8_t> caller, ComplexLimits limits);
  // Appends to an owned buffer that starts with the prefix; the prefix does
  // not count against the payload limit.
  static Writer with_prefix(std::span<const std::uint8_t> prefix, ComplexLimits limits);

  PlexaStatus push(const std::uint8_t* data, std::size_t size);
  PlexaStatus byte(std::uint8_t b) { return push(&b, 1); }
  // LEB128 of the 128-bit value hi:lo, shortest form.
  PlexaStatus varint(std::uint64_t lo, std::uint64_t hi = 0);
  PlexaStatus zigzag(std::int64_t value);
  PlexaStatus string(std::string_view text);
  PlexaStatus float32(float value);
  PlexaStatus float64(double value);

  // Room for this many more bytes ahead, bounded by the payload budget.
  void reserve_ahead(std::uint64_t bytes);

  std::uint64_t written() const { return written_; }
  std::vector<std::uint8_t>& buffer() { return buf_; }
  std::vector<std::uint8_t> take_buffer() { return std::move(buf_); }

 private:
  Writer() = default;
  void reserve_minimum(std::size_t size);

  std::vector<std::uint8_t> buf_;
  std::uint8_t* caller_ = nullptr;
  std::size_t caller_capacity_ = 0;
  bool has_caller_ = false;
  std::uint64_t written_ = 0;
  ComplexLimits limits_;
};

class Reader {
 public:
  // Fails when the payload is longer than the limit.
  static PlexaResult<Reader> create(std::span<const std::uint8_t> data, ComplexLimits limits);

  PlexaResult<std::uint8_t> byte();
  PlexaResult<std::span<const std::uint8_t>> raw(std::size_t count);
  PlexaResult<std::uint64_t> varint();
  PlexaResult<std::int64_t> zigzag();
  // A varint bounded by max_collection_len.
  PlexaResult<std::uint64_t> length();
  // Length-prefixed UTF-8; the view points into the payload.
  PlexaResult<std::string_view> string();
  PlexaResult<double> float32();
  PlexaResult<double> float64();

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  const ComplexLimits& limits() const { return limits_; }

 private:
  Reader(std::span<const std::uint8_t> data, ComplexLimits limits) : data_(data), limits_(limits) {}

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  ComplexLimits limits_;
};

}  // namespace plexa_bridge::complex_codec
