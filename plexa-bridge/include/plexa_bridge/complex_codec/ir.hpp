#pragma once
// The compiled form of a JSON Schema that the complex codec walks. Nodes are
// shared and immutable; the only back edges are the weak links in Ref cells,
// so a recursive tree is freed with its last owner.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plexa_bridge/json.hpp"

namespace plexa_bridge::complex_codec {

struct IrNode;
using IrNodePtr = std::shared_ptr<const IrNode>;

enum class IrKind { String, Bool, Integer, Number, Null, Array, Option, Struct, Map, Enum, Const, Variant, Ref };

struct IrField {
  std::string name;
  IrNodePtr node;
};

enum class IrBodyKind { StructBody, KeyedBody, ConstBody, EnumBody, NodeBody };

// How a variant's payload is carried.
struct IrBody {
  IrBodyKind kind = IrBodyKind::NodeBody;
  IrNodePtr node;   // StructBody, KeyedBody, NodeBody
  std::string key;  // KeyedBody
  Json value;       // ConstBody, EnumBody
};

enum class IrMatcherKind { FieldEquals, HasKey, ConstEquals, EnumEquals, AnyString, AnyObject, Never };

// How an encoder recognises a variant in a JSON value.
struct IrMatcher {
  IrMatcherKind kind = IrMatcherKind::Never;
  std::string name;  // FieldEquals, HasKey
  Json value;        // FieldEquals, ConstEquals, EnumEquals
};

struct IrVariant {
  IrBody body;
  std::string key;
  std::optional<std::pair<std::string, Json>> tag;  // const-tagged struct variants only
  IrMatcher matcher;
};

// Set once, when the definition it names has finished compiling.
struct RefCell {
  bool set = false;
  std::weak_ptr<const IrNode> target;

  IrNodePtr resolve() const { return set ? target.lock() : nullptr; }
};

struct IrNode {
  IrKind kind = IrKind::Null;
  bool is_unsigned = false;  // Integer
  bool single = false;       // Number

  std::optional<std::vector<IrNodePtr>> tuple;      // Array (exactly one of tuple/items)
  IrNodePtr items;                                  // Array
  IrNodePtr inner;                                  // Option; Const (optional)
  std::vector<IrField> fields;                      // Struct
  std::vector<bool> required;                       // Struct, one per field
  IrNodePtr value;                                  // Map
  std::shared_ptr<const std::vector<Json>> values;  // Enum
  Json constant;                                    // Const
  std::vector<IrVariant> variants;                  // Variant, in wire order
  std::shared_ptr<RefCell> cell;                    // Ref
};

}  // namespace plexa_bridge::complex_codec
