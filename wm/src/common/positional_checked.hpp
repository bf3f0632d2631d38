#pragma once
// A record whose table form leaves optionals out freely but whose array form
// needs every element up to the last one without a default: the codec of the
// described `Fields` with that length check in front.
#include <cstddef>
#include <string>

#include "velmora/serde.hpp"

namespace velmora::serde {

template <class T, class Fields, size_t N, bool (*HasDefault)(size_t)>
struct PositionalChecked : Codec<Fields> {
  static bool decode(const json::Value& v, T& out, Decoder& d) {
    if (v.is_array() && v.as_array().size() < N) {
      for (size_t i = v.as_array().size(); i < N; ++i) {
        if (HasDefault(i)) continue;
        return d.fail("invalid length " + std::to_string(i) + ", expected " + Codec<Fields>::expecting() +
                          " with " + std::to_string(N) + " elements",
                      &v);
      }
    }
    return Codec<Fields>::decode(v, out, d);
  }
};

namespace detail {
constexpr bool no_element_default(size_t) { return false; }
}  // namespace detail

}  // namespace velmora::serde
