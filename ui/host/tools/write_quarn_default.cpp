// Writes VelmoraWM's built-in default configuration to the path it is given:
// the bundle carries it as the seed of a new user's managed config.toml.
#include <cstdio>
#include <fstream>
#include <string_view>

#include "common/default_config.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_quarn_default <output>\n");
    return 2;
  }
  const std::string_view text = quarn_wm::config::default_config_text();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(text.data(), std::streamsize(text.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "write_quarn_default: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
