#include "modules/file_stack_module.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/ui/drag.hpp"
#include "platform/ui/notification.hpp"
#include "velmora/uuid.hpp"
#include <algorithm>
#include <cmath>

namespace velmora::bar {

namespace file_stack_module {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

}  // namespace file_stack_module

FileStackModule::FileStackModule(FileStackStore store)
    : PlaceholderModule("filestack", ui::make<ModulePod>()),
      sectionView_(ui::make<FileStackSectionView>()),
      store_(std::move(store)) {}

const std::shared_ptr<FileStackDropZone>& FileStackModule::dropZone() {
  ensureWired();
  return dropZone_;
}

void FileStackModule::ensureWired() {
  // Done on first use, not in the constructor: the actions hold the module
  // weakly, which needs it owned already.
  if (dropZone_ || weak_from_this().expired()) return;
  dropZone_ = makeDropZone();
}

void FileStackModule::wire(FileStackDropZone& zone) {
  std::weak_ptr<FileStackModule> weak = weak_from_this();
  zone.onDrop = [weak](const std::vector<std::string>& paths) {
    if (auto self = weak.lock()) self->drop(paths);
  };
  zone.onDragEntered = [] { ui::NotificationCenter::defaultCenter().post(kFileStackDragEnteredNotification); };
  zone.onDragExited = [] { ui::NotificationCenter::defaultCenter().post(kFileStackDragExitedNotification); };
  sectionView_->onRemove = [weak](const std::string& path) {
    if (auto self = weak.lock()) self->remove(path);
  };
}

std::shared_ptr<FileStackDropZone> FileStackModule::makeDropZone() {
  auto zone = ui::make<FileStackDropZone>();
  wire(*zone);
  return zone;
}

void FileStackModule::start() {
  PlaceholderModule::start();
  ensureWired();
  machine_.restore(store_.load());
  std::vector<std::string> gone = machine_.prune();
  if (!gone.empty()) {
    store_.save(machine_.entries);
    std::fprintf(stderr, "INFO FILE_STACK_PRUNE %zu건 소실 경로 제거: %s\n", gone.size(),
                 file_stack_module::joined(gone, ", ").c_str());
  }
  render();
}

FileStackMachine::InsertOutcome FileStackModule::drop(const std::vector<std::string>& paths) {
  auto outcome = machine_.insert(paths, file_stack_module::nowMs());
  store_.save(machine_.entries);
  for (const auto& path : outcome.evicted)
    std::fprintf(stderr, "INFO FILE_STACK_EVICT 상한 %zu 초과 — 최오래된 항목 퇴출: %s\n", FileStackMachine::cap,
                 path.c_str());
  render();
  return outcome;
}

bool FileStackModule::remove(const std::string& path) {
  if (!machine_.remove(path)) return false;
  store_.save(machine_.entries);
  render();
  return true;
}

void FileStackModule::render() {
  ensureWired();
  sectionView_->refresh(machine_.entries);
  // An emptied stack posts nothing: the open card re-reads on its own tick.
  if (machine_.entries.empty()) return;
  ui::NotificationCenter::defaultCenter().post(kFileStackChangedNotification, this,
                                               {{"count", int64_t(machine_.entries.size())}});
}

std::string FileStackModule::statusLine() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec) / ("velmora-file-stack-selftest-" + uuid_v4());
  fs::create_directories(folder, ec);
  auto make = [&](const std::string& name) {
    std::ofstream(folder / name) << name;
    return (folder / name).string();
  };
  std::vector<std::string> files;
  for (int i = 1; i <= 10; ++i) files.push_back(make("f" + std::to_string(i)));
  bool ok = true;
  FileStackMachine m;
  m.insert(files, 100);
  ok &= m.entries.size() == 10 && m.entries.front().path == files[9];
  m.insert({files[4]}, 200);
  ok &= m.entries.size() == 10 && m.entries.front().path == files[4];
  const std::string f11 = make("f11");
  auto evicted = m.insert({f11}, 300).evicted;
  ok &= evicted == std::vector<std::string>{files[0]} && m.entries.size() == 10 && m.entries.front().path == f11 &&
        std::none_of(m.entries.begin(), m.entries.end(), [&](auto& e) { return e.path == files[0]; });
  FileStackStore store(folder / "manifest");
  ok &= store.save(m.entries) && store.load() == m.entries;
  ok &= m.remove(f11) && m.entries.size() == 9 && !m.remove("/nonexistent");
  fs::remove(files[1], ec);
  ok &= m.prune() == std::vector<std::string>{files[1]} && m.entries.size() == 8;
  ok &= m.missingPaths().empty();
  ok &= FileStackDropZone::accepts({ui::kFileURLType}) &&
        !FileStackDropZone::accepts({"Apple files promise pasteboard type", "com.apple.pasteboard.promised-file-url"});
  auto section = ui::make<FileStackSectionView>();
  section->refresh(m.entries);
  section->setFrame({0, 0, 240, section->fittingHeight()});
  section->layoutSubtreeIfNeeded();
  ok &= section->subviews().size() == 8 &&
        std::fabs(section->fittingHeight() - (7 * DesignTokens::cardRowGap + 160)) <= 0.5;
  std::string removed;
  section->onRemove = [&](const std::string& p) { removed = p; };
  if (!section->rows().empty() && section->rows().front()->onRemove)
    section->rows().front()->onRemove(m.entries.front().path);
  ok &= !m.entries.empty() && removed == m.entries.front().path;
  fs::remove_all(folder, ec);
  return ok ? kFileStackPassLine : kFileStackFailLine;
}

}  // namespace velmora::bar
