#pragma once
// The complex codec's error texts (each follows "complex codec: ").
#include <string_view>

namespace plexa_bridge::complex_codec::msg {

inline constexpr std::string_view kPrefix = "complex codec: ";

// Schema compilation.
inline constexpr std::string_view kSchemaDepth = "schema reference depth exceeded";
inline constexpr std::string_view kUnresolvedRef = "unresolved schema reference";
inline constexpr std::string_view kMissingDefinition = "missing schema definition ";
inline constexpr std::string_view kMultiAllOf = "complex codec does not support multi-entry allOf";
inline constexpr std::string_view kVariantNoKey = "enum variants require a stable key or explicit metadata";
inline constexpr std::string_view kVariantKeysUnique = "enum variant keys must be unique";
inline constexpr std::string_view kVariantEnumEmpty = "enum variant is empty";
inline constexpr std::string_view kArrayNoItems = "array schema is missing items";
inline constexpr std::string_view kMapNoValue = "map schema is missing value type";
inline constexpr std::string_view kUnsupportedType = "unsupported schema type ";

// Wire.
inline constexpr std::string_view kValueDepth = "value depth exceeds {}";
inline constexpr std::string_view kPayloadExceeds = "payload exceeds {} bytes";
inline constexpr std::string_view kCallerOverflow = "caller buffer overflow: {} bytes needed, {} available";
inline constexpr std::string_view kCollectionLength = "collection length exceeds {}";
inline constexpr std::string_view kTruncated = "truncated complex payload";
inline constexpr std::string_view kVarintTooLong = "varint is too long";
inline constexpr std::string_view kVarint64 = "varint exceeds 64 bits";
inline constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 string";
inline constexpr std::string_view kTrailing = "trailing bytes in complex payload";

// Encoding JSON values.
inline constexpr std::string_view kExpectedString = "expected string";
inline constexpr std::string_view kExpectedBoolean = "expected boolean";
inline constexpr std::string_view kExpectedFinite = "expected finite number";
inline constexpr std::string_view kExpectedNull = "expected null";
inline constexpr std::string_view kExpectedArray = "expected array";
inline constexpr std::string_view kExpectedObject = "expected object";
inline constexpr std::string_view kExpectedEnumObject = "expected enum object";
inline constexpr std::string_view kNotJsonInteger = "integer must be a JSON integer";
inline constexpr std::string_view kIntegerRange = "integer out of range for the target type";
inline constexpr std::string_view kUnsignedNegative = "unsigned integer must be non-negative";
inline constexpr std::string_view kTupleMismatch = "tuple length mismatch";
inline constexpr std::string_view kMissingField = "missing required field {}";
// A typed value emitting a field again after a later one: not in schema order.
inline constexpr std::string_view kFieldOrder = "field {} written out of schema order";
inline constexpr std::string_view kNotEnumMember = "value is not a member of enum";
inline constexpr std::string_view kConstMismatch = "value does not match const {}";
inline constexpr std::string_view kNoVariant = "value does not match any enum variant";
inline constexpr std::string_view kMissingPayload = "missing enum variant payload {}";

// Decoding.
inline constexpr std::string_view kInvalidBool = "invalid boolean value";
inline constexpr std::string_view kInvalidOption = "invalid option presence tag";
inline constexpr std::string_view kInvalidPresence = "invalid optional field presence tag";
inline constexpr std::string_view kNonFinite = "decoded non-finite number";
inline constexpr std::string_view kEnumIndex = "enum index out of range";
inline constexpr std::string_view kVariantIndex = "enum variant index out of range";
inline constexpr std::string_view kDuplicateKey = "duplicate map key {}";

// Typed mapping.
inline constexpr std::string_view kExpectedArrayNode = "expected array node";
inline constexpr std::string_view kExpectedOptionNode = "expected option node";
inline constexpr std::string_view kExpectedObjectNode = "expected object node";
inline constexpr std::string_view kUntyped =
    "the typed mapping requires a schema-driven typed entry (untyped schema node)";

// Outside the codec prefix.
inline constexpr std::string_view kDecodePrefix = "complex decode: ";
inline constexpr std::string_view kEncodePrefix = "complex encode: ";

}  // namespace plexa_bridge::complex_codec::msg
