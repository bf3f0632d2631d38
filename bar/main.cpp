#include <string>
#include <vector>

#include "panel/bar_entry.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return velmora::bar::runBar(arguments);
}
