#pragma once
// A shell application for the bridge's tests, built from the caller's builder.
#include <memory>

#include "platform/shell.hpp"

namespace plexa_bridge::testing {

inline std::unique_ptr<velmora::shell::App> test_app(velmora::shell::Builder& builder) {
  velmora::shell::ShellContext ctx;
  ctx.product_name = "Test";
  ctx.identifier = "dev.example.test";
  return std::move(*builder.build(ctx));
}

}  // namespace plexa_bridge::testing
