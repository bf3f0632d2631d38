#pragma once
// CompiledComplex: the complex codec for one schema, on two paths that write
// and read the same bytes. The JSON path walks JSON values; the direct path
// walks typed values through Ser and De (complex_mapping.hpp) without
// building JSON first. The compat path converts typed values to JSON and
// takes the JSON path; it is the reference and the fallback.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "plexa_bridge/complex_codec/ir.hpp"
#include "plexa_bridge/complex_codec/limits.hpp"
#include "plexa_bridge/error.hpp"
#include "plexa_bridge/json.hpp"

namespace plexa_bridge::complex_codec {

// The nodes that Ref cells point to, compared by identity.
class RecursiveTargets {
 public:
  bool contains(const IrNode* node) const {
    for (const auto& target : targets_)
      if (target.get() == node) return true;
    return false;
  }
  void add(IrNodePtr node) {
    if (!contains(node.get())) targets_.push_back(std::move(node));
  }
  bool empty() const { return targets_.empty(); }
  std::size_t size() const { return targets_.size(); }

 private:
  std::vector<IrNodePtr> targets_;
};

class CompiledComplex {
 public:
  // Never fails itself: a compilation error is kept and returned by every operation.
  static CompiledComplex make(const Json& schema, const Json& definitions);
  // Input and output codecs; both report recursion when either has it.
  static std::pair<CompiledComplex, CompiledComplex> pair(const Json& input_schema, const Json& output_schema,
                                                          const Json& definitions);

  PlexaResult<IrNodePtr> ir() const { return ir_; }
  bool direct_supported() const { return direct_supported_; }
  bool has_recursion() const { return has_recursion_; }
  const RecursiveTargets& recursive_targets() const { return recursive_targets_; }

  // JSON path.
  PlexaResult<std::size_t> encode_into(const Json& value, std::span<std::uint8_t> area,
                                       const ComplexLimits& limits) const;
  PlexaResult<std::vector<std::uint8_t>> encode_prefixed(const Json& value, std::span<const std::uint8_t> prefix,
                                                         const ComplexLimits& limits) const;
  PlexaResult<Json> decode(std::span<const std::uint8_t> bytes, const ComplexLimits& limits) const;

  // Direct path (retried once on the compat path when the tree is recursive).
  template <class T>
  PlexaResult<T> decode_direct(std::span<const std::uint8_t> bytes, const ComplexLimits& limits) const;
  template <class T>
  PlexaResult<std::size_t> encode_direct_into(const T& value, std::span<std::uint8_t> area,
                                              const ComplexLimits& limits) const;
  template <class T>
  PlexaResult<std::vector<std::uint8_t>> encode_direct_prefixed(const T& value, std::span<const std::uint8_t> prefix,
                                                                const ComplexLimits& limits) const;

  // Compat path.
  template <class T>
  PlexaResult<T> decode_compat(std::span<const std::uint8_t> bytes, const ComplexLimits& limits) const;
  template <class T>
  PlexaResult<std::size_t> encode_compat_into(const T& value, std::span<std::uint8_t> area,
                                              const ComplexLimits& limits) const;
  template <class T>
  PlexaResult<std::vector<std::uint8_t>> encode_compat_prefixed(const T& value, std::span<const std::uint8_t> prefix,
                                                                const ComplexLimits& limits) const;

 private:
  CompiledComplex() = default;

  template <class T>
  PlexaResult<T> decode_direct_once(std::span<const std::uint8_t> bytes, const ComplexLimits& limits) const;
  template <class T>
  PlexaResult<std::size_t> encode_direct_into_once(const T& value, std::span<std::uint8_t> area,
                                                   const ComplexLimits& limits) const;
  template <class T>
  PlexaResult<std::vector<std::uint8_t>> encode_direct_prefixed_once(const T& value,
                                                                     std::span<const std::uint8_t> prefix,
                                                                     const ComplexLimits& limits) const;

  RecursiveTargets recursive_targets_;
  PlexaResult<IrNodePtr> ir_ = nullptr;
  bool direct_supported_ = false;
  bool has_recursion_ = false;
};

// Whether the direct path can handle every node reachable from the root.
bool mapping_direct_supported_walk(const IrNode& root);

}  // namespace plexa_bridge::complex_codec

#include "plexa_bridge/complex_codec/complex_mapping.hpp"
