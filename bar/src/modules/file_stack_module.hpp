#pragma once
// The filestack module: owns the stack of dropped files (loaded from its
// manifest at start, vanished files pruned), takes drops, removes entries,
// saves after every change and tells the bar through in-process
// notifications. Its own place in the bar is an empty pod.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cards/file_stack_drop_zone.hpp"
#include "cards/file_stack_views.hpp"
#include "modules/file_stack_model.hpp"
#include "modules/placeholder_module.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

inline constexpr const char* kFileStackPassLine =
    "PASS FILE_STACK=드롭 매니페스트/상한/퇴출 검증 CAP=10 DEDUP=move-front EVICT=oldest "
    "HITZONE=(notch,right_island) MANIFEST=velmora-stack/manifest.json POLLING=0";
inline constexpr const char* kFileStackFailLine =
    "FAIL FILE_STACK 개별 단언 참조(CAP/DEDUP/EVICT/MANIFEST/PRUNE/HITZONE/SECTION)";

class FileStackModule : public PlaceholderModule, public std::enable_shared_from_this<FileStackModule> {
 public:
  static constexpr size_t kCapacity = FileStackSpec::stackCap;

  explicit FileStackModule(FileStackStore store = FileStackStore::sessionDefault());
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }

  void start() override;
  std::string statusLine() const override;

  FileStackMachine::InsertOutcome drop(const std::vector<std::string>& paths);
  bool remove(const std::string& path);
  std::shared_ptr<FileStackDropZone> makeDropZone();

  const std::vector<FileStackEntry>& entries() const { return machine_.entries; }
  const FileStackMachine& machine() const { return machine_; }
  const FileStackStore& store() const { return store_; }
  const std::shared_ptr<FileStackDropZone>& dropZone();
  const std::shared_ptr<FileStackSectionView>& sectionView() const { return sectionView_; }

 private:
  void wire(FileStackDropZone& zone);
  void ensureWired();
  void render();
  std::shared_ptr<FileStackDropZone> dropZone_;
  std::shared_ptr<FileStackSectionView> sectionView_;
  FileStackStore store_;
  FileStackMachine machine_;
};

}  // namespace velmora::bar
