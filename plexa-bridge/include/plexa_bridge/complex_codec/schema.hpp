#pragma once
// Compiling a JSON Schema into the codec's node tree, the support check that
// decides whether the codec may be used, and the rules for variant keys.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plexa_bridge/complex_codec/ir.hpp"
#include "plexa_bridge/error.hpp"
#include "plexa_bridge/json.hpp"

namespace plexa_bridge::complex_codec {

// One compilation: the caller's definitions and the cells of the definitions
// met so far (empty while that definition is still being compiled).
class Context {
 public:
  explicit Context(const Json& definitions) : definitions_(definitions) {}

  PlexaResult<IrNodePtr> compile_node(const Json& schema, std::uint64_t depth);

 private:
  PlexaResult<IrNodePtr> compile_ref(const std::string& ref, std::uint64_t depth);
  PlexaResult<IrNodePtr> compile_array(const Json& schema, std::uint64_t depth);
  PlexaResult<IrNodePtr> compile_object(const Json& schema, std::uint64_t depth);
  PlexaResult<IrNodePtr> compile_struct(const Json& schema, const Json& properties, std::uint64_t depth);
  PlexaResult<IrVariant> compile_variant(const Json& entry, std::uint64_t depth);
  PlexaResult<IrNodePtr> compile_one_of(const Json& schema, std::uint64_t depth);

  const Json& definitions_;
  std::unordered_map<std::string, std::shared_ptr<RefCell>> refs_;
};

// Compiles a root schema at depth 0 with a fresh context.
PlexaResult<IrNodePtr> compile_schema(const Json& schema, const Json& definitions);

bool complex_schema_supported(const Json& schema, const Json& definitions);

// The non-null side of a nullable schema ("type": [T, "null"] or a two-entry anyOf).
std::optional<Json> option_inner(const Json& schema);

std::optional<std::string> variant_key(const Json& entry);
std::string variant_value_key(const Json& value);
std::optional<std::vector<std::string>> explicit_variant_keys(const Json& schema);
// Adds x-plexa-variant-order beside every oneOf of keyed variants (not inside arrays).
void annotate_variant_order(Json& schema);

// Member names in ascending byte order.
std::vector<std::string_view> sorted_map_keys(const Json& object);

// Equality as the codec compares values: 1 and 1.0 differ, object member order does not matter.
bool json_equal(const Json& a, const Json& b);

// Nesting of a schema that the compiler and the support check follow.
inline constexpr std::uint64_t kMaxSchemaDepth = 32;

inline constexpr std::string_view kVariantOrderKey = "x-plexa-variant-order";

}  // namespace plexa_bridge::complex_codec
