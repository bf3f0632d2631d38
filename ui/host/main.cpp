#include <cstdio>

#include "shell/run.hpp"

int main() {
  int code = velmora_ui::run();
  std::fflush(stdout);
  return code;
}
