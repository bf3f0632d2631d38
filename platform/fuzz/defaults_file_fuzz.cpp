// A user-defaults domain file from disk: whatever it holds, reading it gives
// a domain or keeps it aside as damaged, and a value written reads back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/desktop_settings.hpp"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "defaults-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velmora::platform::DefaultValue;
  velmora::platform::keepUserDefaultsInPropertyLists();
  const std::filesystem::path file = folder() / "domain.plist";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  {
    velmora::platform::DesktopSettings settings;
    settings.usePreferences(file);
    (void)settings.defaultValue("key");
    settings.setDefault("written", DefaultValue(int64_t{7}));
  }
  velmora::platform::DesktopSettings again;
  again.usePreferences(file);
  if (again.defaultValue("written") != DefaultValue(int64_t{7})) __builtin_trap();
  return 0;
}
