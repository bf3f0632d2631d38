// The parts of a page request the shell reads itself: the file address and
// the arguments object of a call.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shell_args.hpp"
#include "platform/shell_web.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto path = velmora::shell::file_address_path(in)) {
    // What passes names an absolute path without "." or ".." parts.
    if (path->empty() || path->front() != '/') std::abort();
    std::string wrapped = *path + "/";
    if (wrapped.find("/../") != std::string::npos || wrapped.find("/./") != std::string::npos) std::abort();
  }
  auto args = velmora::shell::Args::read("cmd", in);
  if (args) {
    (void)args->get<std::string>("id");
    (void)args->get<bool>("enabled");
    (void)args->get<uint32_t>("fpsLimit");
    (void)args->get<std::optional<std::vector<std::string>>>("roots");
    (void)args->get_object("settings", "struct BarSettings");
    (void)args->get_enum("mode", {"system", "light", "dark"});
  }
  return 0;
}
