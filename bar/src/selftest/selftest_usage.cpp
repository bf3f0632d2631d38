#include "selftest/selftest_run.hpp"

namespace velmora::bar {

void SelftestGroups::usageAndUtilities(SelftestReport&, SelftestRun&) {}

}  // namespace velmora::bar
