#pragma once
// A shell app built for tests and a call into the command table as the
// shell makes it.
#include <memory>
#include <optional>
#include <string>

#include "command_table.hpp"
#include "library_package.hpp"
#include "library_scan.hpp"
#include "plexa_bridge/shell_support.hpp"

namespace velmora_ui::testing {

struct CommandCaller {
  std::unique_ptr<velmora::shell::App> app = [] {
    velmora::shell::ShellContext ctx;
    ctx.product_name = "Velmora";
    ctx.identifier = "dev.brackmoor.velmora";
    // With the bridge registered as velmora_ui registers it, so plexa_dispatch answers.
    velmora::shell::Builder builder;
    plexa_bridge::shell_support::register_bridge(bridge::package(&scan_library_blocking), builder);
    return std::move(*builder.build(ctx));
  }();
  // Nothing when the table declines the name.
  std::optional<velmora::shell::Reply> call(std::string name, std::string body = "{}") {
    auto [r, w] = velmora::shell::Responder::create();
    velmora::shell::InvokeCall c{std::move(name), "main", std::move(body), std::move(r)};
    if (!commands::handle(*app, c)) return std::nullopt;
    c.responder = velmora::shell::Responder();
    return w.wait();
  }
};

}  // namespace velmora_ui::testing
