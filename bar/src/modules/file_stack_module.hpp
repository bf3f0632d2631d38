#pragma once
// The filestack module's slot: its pod and the stack of dropped files,
// newest first. Until the module itself is built the stack lives in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/file_stack_model.hpp"
#include "modules/placeholder_module.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class FileStackModule : public PlaceholderModule {
 public:
  static constexpr size_t kCapacity = 10;

  FileStackModule() : PlaceholderModule("filestack", ui::make<ModulePod>()) {}
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }

  // The dropped paths go on top, in their order, with the current time;
  // a path already held moves up; the oldest beyond the capacity fall off.
  // Answers the entries pushed out.
  std::vector<FileStackEntry> drop(const std::vector<std::string>& paths);
  const std::vector<FileStackEntry>& entries() const { return entries_; }

 private:
  std::vector<FileStackEntry> entries_;
};

}  // namespace velmora::bar
