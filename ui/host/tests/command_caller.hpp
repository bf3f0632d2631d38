#pragma once
// A shell app built for tests, a call into the command table as the shell
// makes it, and the error text of a call with a bad argument.
#include <memory>
#include <optional>
#include <string>

#include "shell/command_table.hpp"
#include "library_package.hpp"
#include "library/library_scan.hpp"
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

// A call with a bad argument: the key the reply names and the reader's
// reason (empty: the key is missing).
struct ArgumentCase {
  const char* command;
  const char* body;
  const char* key;
  const char* reason;
};

// The error text the table answers such a call with.
inline std::string argument_error_text(const ArgumentCase& cs) {
  std::string reason =
      *cs.reason ? cs.reason : std::string("command ") + cs.command + " missing required key " + cs.key;
  return std::string("invalid args `") + cs.key + "` for command `" + cs.command + "`: " + reason;
}

}  // namespace velmora_ui::testing
