#include "common/layout_settings.hpp"

namespace quarn_wm {

std::vector<std::string> MasterStackSettings::validate() const {
  std::vector<std::string> problems;
  // Written so that a nan ratio fails.
  if (!(master_ratio >= 0.05 && master_ratio <= 0.95))
    problems.push_back("master_stack.master_ratio must be between 0.05 and 0.95, got " +
                       validation_number(master_ratio));
  if (master_count < 1) problems.push_back("master_stack.master_count must be at least 1");
  return problems;
}

std::vector<std::string> LayoutSettings::validate() const {
  std::vector<std::string> problems;
  if (stack.stack_offset < 0)
    problems.push_back("stack_offset must be non-negative, got " + validation_number(stack.stack_offset));
  for (std::vector<std::string> part : {master_stack.validate(), gaps.validate(), scrolling.validate()})
    for (std::string& p : part) problems.push_back(std::move(p));
  return problems;
}

}  // namespace quarn_wm
