#pragma once
// What one self-test run keeps from one check group for a later one.
#include <memory>
#include <optional>

#include "panel/bar_content_view.hpp"
#include "selftest/selftest.hpp"

namespace velmora::bar {

struct SelftestRun {
  // The notch range the notch fixture measures (660...852) and the content
  // view laid out around it.
  NotchRange notch{660, 852};
  std::shared_ptr<BarContentView> notchContent;
  // The several-displays groups' module set, display A and the wide view V,
  // which the utilities group uses again.
  std::shared_ptr<ModuleSet> displaysModules;
  std::shared_ptr<BarContentView> displayA;
  std::shared_ptr<BarContentView> wideView;
};

// "PASS " or "FAIL " (the summary lines' own heads are in their texts).
inline const char* passWord(bool ok) { return ok ? "PASS" : "FAIL"; }

}  // namespace velmora::bar
