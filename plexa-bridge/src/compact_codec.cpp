#include "plexa_bridge/compact_codec.hpp"

#include <fmt/format.h>

#include "velmora/utf8.hpp"

namespace plexa_bridge::compact {

namespace {
constexpr std::string_view kTruncated = "unexpected end of input";
constexpr std::string_view kVarintTooLong = "varint exceeds 64 bits";
constexpr std::string_view kBadUtf8 = "invalid UTF-8 in text";
constexpr std::string_view kBadBool = "invalid boolean byte 0x{:02x}";
constexpr std::string_view kBadOption = "invalid option tag 0x{:02x}";
constexpr std::string_view kOutOfRange = "integer {} out of range for {}";
constexpr std::string_view kTooManyElements = "sequence of {} elements exceeds what the input can hold";
constexpr std::string_view kDuplicateKey = "duplicate map key `{}`";
}  // namespace

WriteStatus Writer::bytes(std::span<const std::uint8_t> data) {
  if (counting_) {
    written_ += data.size();
  } else if (out_ != nullptr) {
    out_->insert(out_->end(), data.begin(), data.end());
    written_ += data.size();
  } else {
    if (area_.size() - written_ < data.size()) return std::unexpected(WriteFailure{true, std::string(kBufferFull)});
    if (!data.empty()) std::memcpy(area_.data() + written_, data.data(), data.size());
    written_ += data.size();
  }
  return {};
}

WriteStatus Writer::varint(std::uint64_t v) {
  std::uint8_t buf[10];
  std::size_t n = 0;
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    buf[n++] = b;
  } while (v != 0);
  return bytes({buf, n});
}

WriteStatus Writer::text(std::string_view s) {
  if (auto st = varint(s.size()); !st) return st;
  return bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

velmora::Result<std::uint8_t> Reader::byte() {
  if (pos_ >= data_.size()) return velmora::fail(std::string(kTruncated));
  return data_[pos_++];
}

velmora::Result<std::uint64_t> Reader::varint() {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    auto b = byte();
    if (!b) return std::unexpected(std::move(b.error()));
    // The tenth byte holds the top bit only.
    if (i == 9 && (*b & 0xFE) != 0) return velmora::fail(std::string(kVarintTooLong));
    value |= static_cast<std::uint64_t>(*b & 0x7F) << (7 * i);
    if ((*b & 0x80) == 0) return value;
  }
  return velmora::fail(std::string(kVarintTooLong));
}

velmora::Result<std::int64_t> Reader::zigzag() {
  auto u = varint();
  if (!u) return std::unexpected(std::move(u.error()));
  return static_cast<std::int64_t>((*u >> 1) ^ (~(*u & 1) + 1));
}

velmora::Result<std::span<const std::uint8_t>> Reader::take(std::size_t n) {
  if (remaining() < n) return velmora::fail(std::string(kTruncated));
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

velmora::Result<std::string> Reader::text() {
  auto n = varint();
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n > remaining()) return velmora::fail(std::string(kTruncated));
  auto b = take(static_cast<std::size_t>(*n));
  std::string_view s(reinterpret_cast<const char*>(b->data()), b->size());
  if (!velmora::utf8::valid(s)) return velmora::fail(std::string(kBadUtf8));
  return std::string(s);
}

velmora::Result<std::uint64_t> Reader::count(std::size_t min_size) {
  auto n = varint();
  if (!n) return std::unexpected(std::move(n.error()));
  const bool too_many = min_size == 0 ? *n > kMaxEmptyElements : *n > remaining() / min_size;
  if (too_many) return velmora::fail(fmt::format(kTooManyElements, *n));
  return *n;
}

velmora::Status Compact<bool>::read(Reader& r, bool& v) {
  auto b = r.byte();
  if (!b) return std::unexpected(std::move(b.error()));
  if (*b > 1) return velmora::fail(fmt::format(kBadBool, *b));
  v = *b == 1;
  return {};
}

namespace detail {

std::string out_of_range(std::string_view value, std::string_view type) {
  return fmt::format(kOutOfRange, value, type);
}

velmora::Result<bool> option_tag(Reader& r) {
  auto b = r.byte();
  if (!b) return std::unexpected(std::move(b.error()));
  if (*b > 1) return velmora::fail(fmt::format(kBadOption, *b));
  return *b == 1;
}

std::string duplicate_key(std::string_view key) { return fmt::format(kDuplicateKey, key); }

}  // namespace detail

}  // namespace plexa_bridge::compact
