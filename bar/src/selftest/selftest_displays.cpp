#include "selftest/selftest_run.hpp"

namespace velmora::bar {

void SelftestGroups::severalDisplays(SelftestReport&, SelftestRun&) {}

}  // namespace velmora::bar
