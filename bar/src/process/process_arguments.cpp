#include "process/process_arguments.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace velmora::bar::ProcessArguments {

namespace {
std::optional<std::vector<std::string>>& stored() {
  static std::optional<std::vector<std::string>> args;
  return args;
}

std::vector<std::string> readOwn() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    out.push_back(all.substr(start, i - start));
    start = i + 1;
  }
  if (start < all.size()) out.push_back(all.substr(start));
  return out;
}
}  // namespace

const std::vector<std::string>& current() {
  if (!stored()) stored() = readOwn();
  return *stored();
}

void set(std::vector<std::string> arguments) { stored() = std::move(arguments); }

bool contains(std::string_view argument) {
  const auto& args = current();
  return std::find(args.begin(), args.end(), argument) != args.end();
}

}  // namespace velmora::bar::ProcessArguments
