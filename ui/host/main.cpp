#include <cstdio>

#include "run.hpp"

int main() {
  int code = velmora_ui::run();
  std::fflush(stdout);
  return code;
}
