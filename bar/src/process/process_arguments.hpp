#pragma once
// The bar's process arguments (argv[0] first), which several parts consult
// ("--selftest", "--parent-pid"). Read from the process itself unless the
// entry or a test has set them.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bar::ProcessArguments {

const std::vector<std::string>& current();
void set(std::vector<std::string> arguments);
// Whether some argument is exactly `argument`.
bool contains(std::string_view argument);

}  // namespace velmora::bar::ProcessArguments
