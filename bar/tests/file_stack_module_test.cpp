// The filestack module on a store in a temporary folder: start with its
// prune line, drops with their notifications and eviction lines, removal,
// and the row view's press, drag and release.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "modules/file_stack_module.hpp"
#include "platform/ui/drag.hpp"
#include "platform/ui/file_viewer.hpp"
#include "platform/ui/notification.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace file_stack_module_test {

namespace fs = std::filesystem;

class FileStackModuleTest : public testing::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    token_ = ui::NotificationCenter::defaultCenter().addObserver(
        kFileStackChangedNotification, nullptr, ui::NotificationQueue::posting, [this](const ui::Notification& n) {
          int64_t count = -1;
          if (auto it = n.userInfo.find("count"); it != n.userInfo.end())
            if (auto* v = std::get_if<int64_t>(&it->second)) count = *v;
          counts.push_back(count);
        });
    ui::clearRecordedFileViewerSelections();
    ui::clearRecordedDraggingSessions();
  }
  void TearDown() override {
    ui::NotificationCenter::defaultCenter().removeObserver(token_);
    ViewTest::TearDown();
  }
  std::shared_ptr<FileStackModule> module() {
    return std::make_shared<FileStackModule>(FileStackStore(tmp / "velmora-stack"));
  }
  std::string file(const std::string& name) {
    std::ofstream(tmp / name) << name;
    return (tmp / name).string();
  }
  std::string manifest() const {
    std::ifstream in(tmp / "velmora-stack/manifest.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  velmora::testing::TempDir tmp;
  std::vector<int64_t> counts;
  uint64_t token_ = 0;
};

TEST_F(FileStackModuleTest, StartPrunesVanishedFilesAndSaysSo) {
  const std::string a = file("a"), gone = (tmp / "gone").string();
  FileStackStore(tmp / "velmora-stack").save({{gone, 2}, {a, 1}});
  auto m = module();
  ::testing::internal::CaptureStderr();
  m->start();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "INFO FILE_STACK_PRUNE 1건 소실 경로 제거: " + gone + "\n");
  EXPECT_EQ(m->entries(), (std::vector<FileStackEntry>{{a, 1}}));
  EXPECT_EQ(counts, (std::vector<int64_t>{1}));
  EXPECT_EQ(m->sectionView()->rows().size(), 1u);

  // Every file gone: an empty manifest, no changed notification.
  fs::remove(a);
  counts.clear();
  auto again = module();
  ::testing::internal::CaptureStderr();
  again->start();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "INFO FILE_STACK_PRUNE 1건 소실 경로 제거: " + a + "\n");
  EXPECT_EQ(manifest(), "[]");
  EXPECT_TRUE(counts.empty());
}

TEST_F(FileStackModuleTest, DropsEvictRemoveAndNotify) {
  auto m = module();
  m->start();
  std::vector<std::string> files;
  for (int i = 1; i <= 11; ++i) files.push_back(file("f" + std::to_string(i)));
  auto out = m->drop({files[0], files[1], files[2]});
  EXPECT_EQ(out.inserted, 3);
  EXPECT_EQ(m->entries().front().path, files[2]);
  EXPECT_EQ(counts, (std::vector<int64_t>{3}));
  m->drop(std::vector<std::string>(files.begin() + 3, files.begin() + 10));
  ::testing::internal::CaptureStderr();
  m->drop({files[10]});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "INFO FILE_STACK_EVICT 상한 10 초과 — 최오래된 항목 퇴출: " + files[0] + "\n");
  EXPECT_EQ(m->entries().size(), 10u);
  EXPECT_EQ(FileStackStore(tmp / "velmora-stack").load(), m->entries());
  EXPECT_FALSE(m->remove("/not/there"));
  counts.clear();
  // The section's rows remove through the module.
  m->sectionView()->rows().front()->onRemove(files[10]);
  EXPECT_EQ(m->entries().front().path, files[9]);
  EXPECT_EQ(counts, (std::vector<int64_t>{9}));
  for (size_t i = 1; i < 10; ++i) m->remove(files[i]);
  EXPECT_TRUE(m->entries().empty());
  EXPECT_TRUE(m->sectionView()->rows().empty());
  EXPECT_EQ(counts.size(), 9u) << "the emptied stack posts nothing";
  EXPECT_EQ(manifest(), "[]");
}

TEST_F(FileStackModuleTest, AFailedSaveKeepsTheListInMemory) {
  std::ofstream(tmp / "blocker") << "a file where the folder should be";
  auto m = std::make_shared<FileStackModule>(FileStackStore(tmp / "blocker/velmora-stack"));
  m->start();
  const std::string a = file("a");
  m->drop({a});
  EXPECT_EQ(m->entries().size(), 1u);
}

TEST_F(FileStackModuleTest, DropZoneRefusesDragsWithoutFiles) {
  auto m = module();
  auto zone = m->makeDropZone();
  std::vector<std::string> posted;
  auto& center = ui::NotificationCenter::defaultCenter();
  auto t1 = center.addObserver(kFileStackDragEnteredNotification, nullptr, ui::NotificationQueue::posting,
                               [&](const ui::Notification&) { posted.push_back("entered"); });
  auto t2 = center.addObserver(kFileStackDragExitedNotification, nullptr, ui::NotificationQueue::posting,
                               [&](const ui::Notification&) { posted.push_back("exited"); });
  ui::Pasteboard promised;
  promised.setString("x", "com.apple.pasteboard.promised-file-url");
  EXPECT_EQ(zone->draggingEntered({{}, &promised}), ui::DragOperation::none);
  EXPECT_FALSE(zone->hintShown());
  EXPECT_FALSE(zone->performDragOperation({{}, &promised}));
  ui::Pasteboard files;
  files.writeFileURLs({{file("b")}});
  EXPECT_EQ(zone->draggingEntered({{}, &files}), ui::DragOperation::copy);
  EXPECT_TRUE(zone->hintShown());
  EXPECT_TRUE(zone->performDragOperation({{}, &files}));
  EXPECT_FALSE(zone->hintShown());
  EXPECT_EQ(m->entries().size(), 1u);
  EXPECT_EQ(posted, (std::vector<std::string>{"exited", "entered"}));
  center.removeObserver(t1);
  center.removeObserver(t2);
}

TEST_F(FileStackModuleTest, RowPressRevealsDragsOrRemoves) {
  const std::string a = file("a.txt");
  struct Case {
    const char* name;
    ui::Point down, up;
    bool dragged, revealed, removed;
  } cases[] = {
      {"four points reveal", {50, 10}, {52, 12}, false, true, false},
      {"four and a half drag", {50, 10}, {52.5, 12}, true, false, false},
      {"on the mark removes", {233, 10}, {233, 10}, false, false, true},
  };
  for (const Case& c : cases) {
    ui::clearRecordedFileViewerSelections();
    ui::clearRecordedDraggingSessions();
    auto row = ui::make<FileStackRowView>(FileStackEntry{a, 1});
    row->layoutSubtreeIfNeeded();
    row->layout();
    std::vector<std::string> removed;
    row->onRemove = [&](const std::string& p) { removed.push_back(p); };
    ui::Event e;
    e.locationInWindow = c.down;
    row->mouseDown(e);
    e.locationInWindow = c.up;
    row->mouseDragged(e);
    row->mouseUp(e);
    EXPECT_EQ(ui::recordedDraggingSessions().size(), c.dragged ? 1u : 0u) << c.name;
    EXPECT_EQ(ui::recordedFileViewerSelections().size(), c.revealed ? 1u : 0u) << c.name;
    EXPECT_EQ(removed.size(), c.removed ? 1u : 0u) << c.name;
  }
  auto missing = ui::make<FileStackRowView>(FileStackEntry{(tmp / "nope").string(), 1});
  EXPECT_DOUBLE_EQ(missing->iconView()->alphaValue(), 0.45);
  EXPECT_EQ(FileStackRowView::sourceOperationMask(false), ui::DragOperation::copy);
}

TEST_F(FileStackModuleTest, SectionStacksRowsFromTheTop) {
  FileStackSectionView section;
  section.refresh(std::vector<FileStackEntry>(8, FileStackEntry{"/x", 1}));
  EXPECT_DOUBLE_EQ(section.fittingHeight(), 202);
  section.setFrame({0, 0, 240, 202});
  section.layout();
  EXPECT_EQ(section.rows()[0]->frame(), (ui::Rect{0, 182, 240, 20}));
  EXPECT_EQ(section.rows()[7]->frame(), (ui::Rect{0, 0, 240, 20}));
  section.refresh({});
  EXPECT_DOUBLE_EQ(section.fittingHeight(), 0);
  EXPECT_TRUE(section.subviews().empty());
}

TEST_F(FileStackModuleTest, SelfCheckPasses) { EXPECT_EQ(module()->statusLine(), kFileStackPassLine); }

}  // namespace file_stack_module_test
}  // namespace velmora::bar
