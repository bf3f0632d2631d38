#pragma once
// The compact binary encoding of typed values, the form the web client's
// compact codec reads: values back to back with no names, tags or padding.
// Unsigned integers are varints (seven bits a byte, least significant group
// first), signed ones zigzag varints, floats their little-endian bytes,
// booleans one byte, texts a varint length and their UTF-8 bytes, optional
// values a 0x00 / 0x01 byte before the value, sequences and maps a varint
// count before their elements (map entries in key order, key then value),
// records their fields in declared order.
//
//   std::vector<std::uint8_t> out;
//   auto w = compact::Writer::growing(out);
//   compact::write(w, packages);
//   auto back = compact::read<std::vector<WallPackage>>(out);
//
// A type takes part through Compact<T> (write, read, min_size).
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace plexa_bridge::compact {

// How the encoding names itself in error messages ("compact encode: …").
inline constexpr std::string_view kEncodingName = "compact";
inline constexpr std::string_view kBufferFull = "buffer full";
// Sequences of elements that take no bytes cannot be bounded by the input's
// length, so their count is capped like the complex codec's collections.
inline constexpr std::uint64_t kMaxEmptyElements = 100'000;

struct WriteFailure {
  bool buffer_full = false;
  std::string message;
};
using WriteStatus = std::expected<void, WriteFailure>;

// Appends to a growing buffer, writes into a fixed area (failing as soon as
// the next value does not fit) or only counts the bytes.
class Writer {
 public:
  static Writer growing(std::vector<std::uint8_t>& out) { return Writer(&out, {}, false); }
  static Writer fixed(std::span<std::uint8_t> area) { return Writer(nullptr, area, false); }
  static Writer counting() { return Writer(nullptr, {}, true); }

  WriteStatus bytes(std::span<const std::uint8_t> data);
  WriteStatus byte(std::uint8_t b) { return bytes({&b, 1}); }
  WriteStatus varint(std::uint64_t v);
  WriteStatus zigzag(std::int64_t v) {
    return varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  WriteStatus text(std::string_view s);
  template <class F>
  WriteStatus floating(F v) {
    std::uint8_t b[sizeof(F)];
    std::memcpy(b, &v, sizeof(F));  // little-endian hosts only, as the rest of the bridge
    return bytes(b);
  }

  // Bytes written (or counted) so far.
  std::size_t written() const { return written_; }

 private:
  Writer(std::vector<std::uint8_t>* out, std::span<std::uint8_t> area, bool counting)
      : out_(out), area_(area), counting_(counting) {}
  std::vector<std::uint8_t>* out_;
  std::span<std::uint8_t> area_;
  bool counting_;
  std::size_t written_ = 0;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  velmora::Result<std::uint8_t> byte();
  velmora::Result<std::uint64_t> varint();
  velmora::Result<std::int64_t> zigzag();
  velmora::Result<std::string> text();
  velmora::Result<std::span<const std::uint8_t>> take(std::size_t n);
  template <class F>
  velmora::Result<F> floating() {
    auto b = take(sizeof(F));
    if (!b) return std::unexpected(std::move(b.error()));
    F v;
    std::memcpy(&v, b->data(), sizeof(F));
    return v;
  }
  // A sequence's count, refused when the input cannot hold that many
  // elements of at least min_size bytes each.
  velmora::Result<std::uint64_t> count(std::size_t min_size);

  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

template <class T, class Enable = void>
struct Compact;  // specialised per type

template <class T>
concept Encodable = requires(Writer& w, Reader& r, const T& c, T& m) {
  { Compact<T>::write(w, c) } -> std::same_as<WriteStatus>;
  { Compact<T>::read(r, m) } -> std::same_as<velmora::Status>;
  { Compact<T>::min_size } -> std::convertible_to<std::size_t>;
};

template <class T>
WriteStatus write(Writer& w, const T& value) {
  return Compact<T>::write(w, value);
}

// Reads one T from the start of the bytes; bytes after it are left alone.
template <class T>
velmora::Result<T> read(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  T value{};
  if (auto st = Compact<T>::read(r, value); !st) return std::unexpected(std::move(st.error()));
  return value;
}

// Bytes the encoding of the value takes.
template <class T>
std::expected<std::size_t, WriteFailure> size_of(const T& value) {
  Writer w = Writer::counting();
  if (auto st = Compact<T>::write(w, value); !st) return std::unexpected(std::move(st.error()));
  return w.written();
}

// ------------------------------------------------------------ built-in types

template <>
struct Compact<std::string> {
  static constexpr std::size_t min_size = 1;
  static WriteStatus write(Writer& w, const std::string& v) { return w.text(v); }
  static velmora::Status read(Reader& r, std::string& v) {
    auto t = r.text();
    if (!t) return std::unexpected(std::move(t.error()));
    v = std::move(*t);
    return {};
  }
};

template <>
struct Compact<bool> {
  static constexpr std::size_t min_size = 1;
  static WriteStatus write(Writer& w, bool v) { return w.byte(v ? 1 : 0); }
  static velmora::Status read(Reader& r, bool& v);
};

template <>
struct Compact<velmora::serde::Unit> {
  static constexpr std::size_t min_size = 0;
  static WriteStatus write(Writer&, const velmora::serde::Unit&) { return {}; }
  static velmora::Status read(Reader&, velmora::serde::Unit&) { return {}; }
};

namespace detail {
std::string out_of_range(std::string_view value, std::string_view type);
}  // namespace detail

template <class I>
struct Compact<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static constexpr std::size_t min_size = 1;
  static WriteStatus write(Writer& w, I v) {
    if constexpr (std::is_unsigned_v<I>) return w.varint(v);
    else return w.zigzag(v);
  }
  static velmora::Status read(Reader& r, I& v) {
    if constexpr (std::is_unsigned_v<I>) {
      auto n = r.varint();
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n > std::numeric_limits<I>::max()) return std::unexpected(detail::out_of_range(std::to_string(*n), type_name()));
      v = static_cast<I>(*n);
    } else {
      auto n = r.zigzag();
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n < std::numeric_limits<I>::min() || *n > std::numeric_limits<I>::max())
        return std::unexpected(detail::out_of_range(std::to_string(*n), type_name()));
      v = static_cast<I>(*n);
    }
    return {};
  }
  static std::string_view type_name() {
    constexpr bool u = std::is_unsigned_v<I>;
    switch (sizeof(I)) {
      case 1: return u ? "uint8" : "int8";
      case 2: return u ? "uint16" : "int16";
      case 4: return u ? "uint32" : "int32";
      default: return u ? "uint64" : "int64";
    }
  }
};

template <class F>
struct Compact<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static_assert(sizeof(F) == 4 || sizeof(F) == 8);
  static constexpr std::size_t min_size = sizeof(F);
  static WriteStatus write(Writer& w, F v) { return w.floating(v); }
  static velmora::Status read(Reader& r, F& v) {
    auto f = r.floating<F>();
    if (!f) return std::unexpected(std::move(f.error()));
    v = *f;
    return {};
  }
};

namespace detail {
velmora::Result<bool> option_tag(Reader& r);
}  // namespace detail

template <class T>
struct Compact<std::optional<T>> {
  static constexpr std::size_t min_size = 1;
  static WriteStatus write(Writer& w, const std::optional<T>& v) {
    if (!v) return w.byte(0);
    if (auto st = w.byte(1); !st) return st;
    return Compact<T>::write(w, *v);
  }
  static velmora::Status read(Reader& r, std::optional<T>& v) {
    auto present = detail::option_tag(r);
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) {
      v.reset();
      return {};
    }
    T inner{};
    if (auto st = Compact<T>::read(r, inner); !st) return st;
    v = std::move(inner);
    return {};
  }
};

template <class T>
struct Compact<std::vector<T>> {
  static constexpr std::size_t min_size = 1;
  static WriteStatus write(Writer& w, const std::vector<T>& v) {
    if (auto st = w.varint(v.size()); !st) return st;
    for (const T& element : v)
      if (auto st = Compact<T>::write(w, element); !st) return st;
    return {};
  }
  static velmora::Status read(Reader& r, std::vector<T>& v) {
    auto n = r.count(Compact<T>::min_size);
    if (!n) return std::unexpected(std::move(n.error()));
    v.clear();
    v.reserve(*n);
    for (std::uint64_t i = 0; i < *n; ++i) {
      T element{};
      if (auto st = Compact<T>::read(r, element); !st) return st;
      v.push_back(std::move(element));
    }
    return {};
  }
};

namespace detail {
std::string duplicate_key(std::string_view key);
}  // namespace detail

template <class T>
struct Compact<std::map<std::string, T>> {
  static constexpr std::size_t min_size = 1;
  static WriteStatus write(Writer& w, const std::map<std::string, T>& v) {
    if (auto st = w.varint(v.size()); !st) return st;
    for (const auto& [key, value] : v) {
      if (auto st = w.text(key); !st) return st;
      if (auto st = Compact<T>::write(w, value); !st) return st;
    }
    return {};
  }
  static velmora::Status read(Reader& r, std::map<std::string, T>& v) {
    auto n = r.count(1 + Compact<T>::min_size);
    if (!n) return std::unexpected(std::move(n.error()));
    v.clear();
    for (std::uint64_t i = 0; i < *n; ++i) {
      auto key = r.text();
      if (!key) return std::unexpected(std::move(key.error()));
      T value{};
      if (auto st = Compact<T>::read(r, value); !st) return st;
      if (!v.emplace(std::move(*key), std::move(value)).second) return std::unexpected(detail::duplicate_key(*key));
    }
    return {};
  }
};

// A described record: its fields in declared order, each in its own form.
template <velmora::serde::detail::DescribedRecord T>
struct Compact<T> {
  static constexpr std::size_t min_size = std::apply(
      [](const auto&... f) {
        return (std::size_t{0} + ... + Compact<typename std::remove_cvref_t<decltype(f)>::member_type>::min_size);
      },
      velmora::serde::detail::description<T>.fields);

  static WriteStatus write(Writer& w, const T& value) {
    WriteStatus status;
    std::apply(
        [&](const auto&... f) {
          ((status = status ? Compact<typename std::remove_cvref_t<decltype(f)>::member_type>::write(w, value.*(f.member))
                            : status),
           ...);
        },
        velmora::serde::detail::description<T>.fields);
    return status;
  }
  static velmora::Status read(Reader& r, T& value) {
    velmora::Status status;
    std::apply(
        [&](const auto&... f) {
          ((status = status ? Compact<typename std::remove_cvref_t<decltype(f)>::member_type>::read(r, value.*(f.member))
                            : status),
           ...);
        },
        velmora::serde::detail::description<T>.fields);
    return status;
  }
};

}  // namespace plexa_bridge::compact
