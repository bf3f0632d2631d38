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
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plexa_bridge/complex_codec/compiled.hpp"
#include "plexa_bridge/complex_codec/messages.hpp"
#include "plexa_bridge/complex_codec/wire.hpp"
#include "velmora/result.hpp"

namespace plexa_bridge::complex_codec {

template <class T>
struct Typed;  // specialised per type

template <class T>
struct JsonConvert;  // specialised per type

class SerStruct;
class SerSeq;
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
