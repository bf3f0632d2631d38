#pragma once
// The typed-value mapping: Ser writes a typed value straight to the wire and
// De fills one straight from it, each step matched against the compiled
// node tree, producing exactly the bytes of the value's JSON form.
//
// A type takes part through Typed<T>:
//   static PlexaStatus write(Ser&, const T&);
//   static PlexaStatus read(De&, T&);
// and the compat path through JsonConvert<T>:
//   static velmora::Result<Json> to_json(const T&);
//   static velmora::Result<T> from_json(const Json&);
#include <cstdint>
#include <limits>
#include <map>
#include <type_traits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plexa_bridge/complex_codec/compiled.hpp"
#include "plexa_bridge/complex_codec/messages.hpp"
#include "plexa_bridge/complex_codec/wire.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace plexa_bridge::complex_codec {

template <class T>
struct Typed;  // specialised per type

// The compat path's conversion: the shared record kit's, unless specialised.
template <class T>
struct JsonConvert {
  static velmora::Result<Json> to_json(const T& value) { return velmora::serde::to_json_value(value); }
  static velmora::Result<T> from_json(const Json& json) {
    auto value = velmora::serde::from_json_value<T>(json);
    if (!value) return velmora::fail(value.error().text());
    return std::move(*value);
  }
};

class SerStruct;
class SerSeq;
class SerMap;
using SerTupleVariant = SerSeq;

// Turns the current node into the one the mapping works on: a Ref into its
// target (which must be a known recursive target), a Const into its inner node.
PlexaResult<const IrNode*> peel(const CompiledComplex& codec, const IrNode& node);
PlexaResult<const IrNode*> peel_ser(const CompiledComplex& codec, const IrNode& node);

class Ser {
 public:
  Ser(Writer& writer, const CompiledComplex& codec, const IrNode& node, const ComplexLimits& limits,
      std::uint64_t depth)
      : writer_(writer), codec_(codec), node_(node), limits_(limits), depth_(depth) {}

  PlexaStatus string(std::string_view text);
  PlexaStatus boolean(bool value);
  PlexaStatus none();
  template <class T>
  PlexaStatus some(const T& value);
  PlexaStatus unsigned_integer(std::uint64_t value);
  PlexaStatus signed_integer(std::int64_t value);
  PlexaStatus number(double value);
  PlexaStatus unit();

  PlexaResult<SerStruct> begin_struct();
  // The length must be known in advance.
  PlexaResult<SerSeq> begin_seq(std::optional<std::uint64_t> length);
  // Entries must follow in ascending byte order of their keys.
  PlexaResult<SerMap> begin_map(std::optional<std::uint64_t> length);
  // Unit variant, written as its JSON string form would be.
  PlexaStatus unit_variant(std::string_view name);
  // {"name": value}
  template <class T>
  PlexaStatus newtype_variant(std::string_view name, const T& value);
  // {"name": [elements...]}
  PlexaResult<SerTupleVariant> begin_tuple_variant(std::string_view name, std::uint64_t length);

  template <class T>
  PlexaStatus value(const T& v) {
    return Typed<T>::write(*this, v);
  }

 private:
  // Depth test, then peel.
  PlexaResult<const IrNode*> enter() const;
  // Finds the keyed variant for {"name": …} and writes its index; returns its body node.
  PlexaResult<const IrNode*> keyed_variant(std::string_view name);

  Writer& writer_;
  const CompiledComplex& codec_;
  const IrNode& node_;
  const ComplexLimits& limits_;
  std::uint64_t depth_;
};

class SerStruct {
 public:
  SerStruct(Writer& writer, const CompiledComplex& codec, const IrNode& node, const ComplexLimits& limits,
            std::uint64_t depth)
      : writer_(writer), codec_(codec), node_(&node), limits_(&limits), depth_(depth) {}

  // A name that is not a field of the schema is dropped.
  template <class T>
  PlexaStatus field(std::string_view name, const T& value) {
    auto found = advance(name);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return {};
    Ser ser(writer_, codec_, *(*found)->node, *limits_, depth_);
    return Typed<T>::write(ser, value);
  }
  // Fields never written are absent; a required one fails.
  PlexaStatus end();

 private:
  // Presence bytes for skipped fields, then the field's own; null when the name is unknown.
  PlexaResult<const IrField*> advance(std::string_view name);

  Writer& writer_;
  const CompiledComplex& codec_;
  const IrNode* node_;
  const ComplexLimits* limits_;
  std::uint64_t depth_;
  std::size_t cursor_ = 0;
};

class SerSeq {
 public:
  SerSeq(Writer& writer, const CompiledComplex& codec, const IrNode& node, std::uint64_t length,
         const ComplexLimits& limits, std::uint64_t depth)
      : writer_(writer), codec_(codec), node_(&node), length_(length), limits_(&limits), depth_(depth) {}

  template <class T>
  PlexaStatus element(const T& value) {
    auto node = next();
    if (!node) return std::unexpected(std::move(node.error()));
    Ser ser(writer_, codec_, **node, *limits_, depth_);
    return Typed<T>::write(ser, value);
  }
  PlexaStatus end();

 private:
  PlexaResult<const IrNode*> next();

  Writer& writer_;
  const CompiledComplex& codec_;
  const IrNode* node_;
  std::uint64_t length_;
  const ComplexLimits* limits_;
  std::uint64_t depth_;
  std::uint64_t cursor_ = 0;
};

class SerMap {
 public:
  SerMap(Writer& writer, const CompiledComplex& codec, const IrNode& value_node, std::uint64_t length,
         const ComplexLimits& limits, std::uint64_t depth)
      : writer_(writer), codec_(codec), value_node_(&value_node), length_(length), limits_(&limits), depth_(depth) {}

  template <class T>
  PlexaStatus entry(std::string_view key, const T& value) {
    if (auto st = key_(key); !st) return st;
    Ser ser(writer_, codec_, *value_node_, *limits_, depth_);
    return Typed<T>::write(ser, value);
  }
  PlexaStatus end();

 private:
  PlexaStatus key_(std::string_view key);

  Writer& writer_;
  const CompiledComplex& codec_;
  const IrNode* value_node_;
  std::uint64_t length_;
  const ComplexLimits* limits_;
  std::uint64_t depth_;
  std::uint64_t written_ = 0;
};

// Whether a struct visitor took a key.
enum class Visit { Taken, Unknown };

class De {
 public:
  De(Reader& reader, const CompiledComplex& codec, const IrNode& node, const ComplexLimits& limits, std::uint64_t depth)
      : reader_(reader), codec_(codec), node_(node), limits_(limits), depth_(depth) {}

  // Calls visit(key, De&) -> PlexaResult<Visit> for every present field of a
  // Struct or every entry of a Map. A key the target does not take cannot be
  // skipped without a typed shape, so it fails.
  template <class Visitor>
  PlexaStatus read_struct(Visitor&& visit);

  PlexaResult<std::string> string();
  PlexaResult<bool> boolean();
  PlexaResult<std::uint64_t> unsigned_integer();
  PlexaResult<std::int64_t> signed_integer();
  PlexaResult<double> number();
  template <class T>
  PlexaStatus option(std::optional<T>& out);
  template <class T>
  PlexaStatus seq(std::vector<T>& out);

  template <class T>
  PlexaStatus value(T& out) {
    return Typed<T>::read(*this, out);
  }

  static PlexaError untyped();

 private:
  PlexaResult<const IrNode*> enter() const;
  PlexaResult<std::uint64_t> seq_length(const IrNode*& tuple_or_items_owner);

  Reader& reader_;
  const CompiledComplex& codec_;
  const IrNode& node_;
  const ComplexLimits& limits_;
  std::uint64_t depth_;
};

// ------------------------------------------------------------ built-in types

template <>
struct Typed<std::string> {
  static PlexaStatus write(Ser& s, const std::string& v) { return s.string(v); }
  static PlexaStatus read(De& d, std::string& v) {
    auto r = d.string();
    if (!r) return std::unexpected(std::move(r.error()));
    v = std::move(*r);
    return {};
  }
};

template <>
struct Typed<bool> {
  static PlexaStatus write(Ser& s, bool v) { return s.boolean(v); }
  static PlexaStatus read(De& d, bool& v) {
    auto r = d.boolean();
    if (!r) return std::unexpected(std::move(r.error()));
    v = *r;
    return {};
  }
};

template <>
struct Typed<std::uint64_t> {
  static PlexaStatus write(Ser& s, std::uint64_t v) { return s.unsigned_integer(v); }
  static PlexaStatus read(De& d, std::uint64_t& v) {
    auto r = d.unsigned_integer();
    if (!r) return std::unexpected(std::move(r.error()));
    v = *r;
    return {};
  }
};

template <>
struct Typed<std::int64_t> {
  static PlexaStatus write(Ser& s, std::int64_t v) { return s.signed_integer(v); }
  static PlexaStatus read(De& d, std::int64_t& v) {
    auto r = d.signed_integer();
    if (!r) return std::unexpected(std::move(r.error()));
    v = *r;
    return {};
  }
};

template <>
struct Typed<double> {
  static PlexaStatus write(Ser& s, double v) { return s.number(v); }
  static PlexaStatus read(De& d, double& v) {
    auto r = d.number();
    if (!r) return std::unexpected(std::move(r.error()));
    v = *r;
    return {};
  }
};

// Narrower integers and 32-bit floats go through the 64-bit forms; a value
// read back must fit the target type.
PlexaError integer_out_of_range();

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, std::int64_t> &&
           !std::is_same_v<I, std::uint64_t> && !std::is_same_v<I, char>)
struct Typed<I> {
  using Wide = std::conditional_t<std::is_unsigned_v<I>, std::uint64_t, std::int64_t>;
  static PlexaStatus write(Ser& s, I v) { return Typed<Wide>::write(s, static_cast<Wide>(v)); }
  static PlexaStatus read(De& d, I& v) {
    Wide wide{};
    if (auto st = Typed<Wide>::read(d, wide); !st) return st;
    if (wide < static_cast<Wide>(std::numeric_limits<I>::min()) || wide > static_cast<Wide>(std::numeric_limits<I>::max()))
      return std::unexpected(integer_out_of_range());
    v = static_cast<I>(wide);
    return {};
  }
};

template <>
struct Typed<float> {
  static PlexaStatus write(Ser& s, float v) { return s.number(v); }
  static PlexaStatus read(De& d, float& v) {
    auto r = d.number();
    if (!r) return std::unexpected(std::move(r.error()));
    v = static_cast<float>(*r);
    return {};
  }
};

template <class T>
struct Typed<std::optional<T>> {
  static PlexaStatus write(Ser& s, const std::optional<T>& v) { return v ? s.some(*v) : s.none(); }
  static PlexaStatus read(De& d, std::optional<T>& v) { return d.option(v); }
};

template <class T>
struct Typed<std::vector<T>> {
  static PlexaStatus write(Ser& s, const std::vector<T>& v) {
    auto seq = s.begin_seq(v.size());
    if (!seq) return std::unexpected(std::move(seq.error()));
    for (const T& element : v)
      if (auto st = seq->element(element); !st) return st;
    return seq->end();
  }
  static PlexaStatus read(De& d, std::vector<T>& v) { return d.seq(v); }
};

// std::map keeps its keys in byte order, the order the wire wants.
template <class T>
struct Typed<std::map<std::string, T>> {
  static PlexaStatus write(Ser& s, const std::map<std::string, T>& v) {
    auto map = s.begin_map(v.size());
    if (!map) return std::unexpected(std::move(map.error()));
    for (const auto& [key, value] : v)
      if (auto st = map->entry(key, value); !st) return st;
    return map->end();
  }
  static PlexaStatus read(De& d, std::map<std::string, T>& v) {
    v.clear();
    return d.read_struct([&](std::string_view key, De& value) -> PlexaResult<Visit> {
      T element{};
      if (auto st = Typed<T>::read(value, element); !st) return std::unexpected(std::move(st.error()));
      v.insert_or_assign(std::string(key), std::move(element));
      return Visit::Taken;
    });
  }
};

// A described record: its fields in declaration order by name. A field the
// JSON form would leave out (an absent optional marked skip_if_none) is not
// emitted, so the struct end writes it as absent, as the JSON path would.
template <velmora::serde::detail::DescribedRecord T>
struct Typed<T> {
  static PlexaStatus write(Ser& s, const T& value) {
    auto fields = s.begin_struct();
    if (!fields) return std::unexpected(std::move(fields.error()));
    PlexaStatus status;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (!status) return;
                using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                const M& member = value.*(f.member);
                // A flattened record's members sit among the outer keys; the
                // direct path has no such shape, so it refuses rather than
                // write other bytes than the JSON form.
                if (f.is_flattened) {
                  status = std::unexpected(De::untyped());
                  return;
                }
                if constexpr (velmora::serde::detail::is_optional<M>::value) {
                  if (f.skip_none && !member) return;
                }
                if constexpr (std::equality_comparable<M>) {
                  if (f.skip_default && member == T{}.*(f.member)) return;
                }
                status = fields->field(f.name, member);
              }(),
              ...);
        },
        velmora::serde::detail::description<T>.fields);
    if (!status) return status;
    return fields->end();
  }

  static PlexaStatus read(De& d, T& value) {
    return d.read_struct([&](std::string_view key, De& field) -> PlexaResult<Visit> {
      bool matched = false;
      PlexaStatus status;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  if (matched || !f.matches(key)) return;
                  matched = true;
                  using M = typename std::remove_cvref_t<decltype(f)>::member_type;
                  status = Typed<M>::read(field, value.*(f.member));
                }(),
                ...);
          },
          velmora::serde::detail::description<T>.fields);
      if (!status) return std::unexpected(std::move(status.error()));
      return matched ? Visit::Taken : Visit::Unknown;
    });
  }
};

// ------------------------------------------------------------ templates

template <class T>
PlexaStatus Ser::some(const T& value) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Option) return std::unexpected(error(msg::kExpectedOptionNode));
  if (auto st = writer_.byte(1); !st) return st;
  Ser inner(writer_, codec_, *(*node)->inner, limits_, depth_ + 1);
  return Typed<T>::write(inner, value);
}

template <class T>
PlexaStatus Ser::newtype_variant(std::string_view name, const T& value) {
  auto body = keyed_variant(name);
  if (!body) return std::unexpected(std::move(body.error()));
  Ser inner(writer_, codec_, **body, limits_, depth_ + 1);
  return Typed<T>::write(inner, value);
}

namespace detail {
PlexaStatus struct_presence(Reader& reader, bool required, bool& present);
PlexaResult<std::string_view> map_key(Reader& reader);
PlexaError duplicate_key(std::string_view key);
PlexaError depth_exceeded(const ComplexLimits& limits);
}  // namespace detail

}  // namespace plexa_bridge::complex_codec

#include "plexa_bridge/complex_codec/complex_mapping_impl.hpp"
