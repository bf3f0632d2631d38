#include <string>
#include <vector>

#include "scene_runtime_host.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return velmora::scenehost::runSceneHost(args);
}
