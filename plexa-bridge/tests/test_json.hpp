#pragma once
// JSON text in tests.
#include <gtest/gtest.h>

#include <string_view>

#include "plexa_bridge/json.hpp"

namespace plexa_bridge::testing {

inline Json J(std::string_view text) {
  auto value = velmora::json::parse(text);
  EXPECT_TRUE(value) << text << ": " << (value ? "" : value.error().text());
  return value ? std::move(*value) : Json();
}
inline std::string text(const Json& v) { return velmora::json::write(v); }

}  // namespace plexa_bridge::testing
