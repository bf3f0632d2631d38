// VelmoraWM, the window manager (its command is named `quarn`).
#include "bin/startup/startup.hpp"
#include "common/heap.hpp"

int main(int argc, char** argv) {
  quarn_wm::keep_freed_heap();
  return quarn_wm::startup::run(argc, argv);
}
