#include "common/layout_settings.hpp"

namespace quarn_wm {

void LayoutSettings::validate(std::vector<std::string>& problems) const {
  if (stack.stack_offset < 0)
    problems.push_back("stack_offset must be non-negative, got " + validation_number(stack.stack_offset));
  // Written so that a nan ratio fails.
  if (!(master_stack.master_ratio >= 0.05 && master_stack.master_ratio <= 0.95))
    problems.push_back("master_stack.master_ratio must be between 0.05 and 0.95, got " +
                       validation_number(master_stack.master_ratio));
  if (master_stack.master_count < 1) problems.push_back("master_stack.master_count must be at least 1");
  gaps.validate(problems);
  scrolling.validate(problems);
}

}  // namespace quarn_wm
