// File drags from another program over the control socket, the pasteboard
// they fill, and drags this program starts.
#include <gtest/gtest.h>

#include "control_client.hpp"
#include "platform/ui/drag.hpp"
#include "platform/ui/window.hpp"

namespace velmora::ui {
namespace {

// A drag destination that logs each call as "<name>:<what>@x,y" and takes
// the drop when `accept` says so.
class Target : public View {
 public:
  Target(std::string name, std::vector<std::string>* log, Rect frame, bool accept = true)
      : View(frame), name_(std::move(name)), log_(log), accept_(accept) {
    registerForDraggedTypes({kFileURLType});
  }
  DragOperation draggingEntered(const DraggingInfo& info) override {
    note("entered", info);
    return accept_ ? DragOperation::copy : DragOperation::none;
  }
  DragOperation draggingUpdated(const DraggingInfo& info) override {
    note("updated", info);
    return accept_ ? DragOperation::copy : DragOperation::none;
  }
  void draggingExited(const DraggingInfo*) override { log_->push_back(name_ + ":exited"); }
  bool performDragOperation(const DraggingInfo& info) override {
    note("perform", info);
    for (const auto& u : info.pasteboard->readFileURLs(true)) dropped.push_back(u.path);
    return true;
  }
  std::vector<std::string> dropped;

 private:
  void note(const char* what, const DraggingInfo& info) {
    log_->push_back(fmt::format("{}:{}@{},{}", name_, what, info.draggingLocation.x, info.draggingLocation.y));
  }
  std::string name_;
  std::vector<std::string>* log_;
  bool accept_;
};

class DragTest : public testing::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    window_ = Window::make({0, 500, 300, 100}, stylemask::borderless);  // global y 300..400
    a_ = std::make_shared<Target>("a", &log_, Rect{0, 0, 100, 100});
    b_ = std::make_shared<Target>("b", &log_, Rect{200, 0, 100, 100});
    window_->contentView()->addSubview(a_);
    window_->contentView()->addSubview(b_);
    // A plain view inside b: its drags go to b, the registered ancestor.
    b_->addSubview(make<View>(Rect{10, 10, 20, 20}));
    window_->orderFrontRegardless();
    clearRecordedDraggingSessions();
  }
  std::shared_ptr<Window> window_;
  std::shared_ptr<Target> a_, b_;
  std::vector<std::string> log_;
};

TEST_F(DragTest, ADragAcrossTwoViewsDropsOnTheLast) {
  auto r = send(R"({"cmd":"drag","paths":["/tmp/a b.png","/tmp/c.mov"],)"
                R"("points":[[50,350],[60,350],[150,350],[215,385],[250,350]],"drop":true})");
  EXPECT_EQ(json::write(json::Value(r)), R"({"ok":true,"dropped":true})");
  EXPECT_EQ(log_, (std::vector<std::string>{"a:entered@50,50", "a:updated@60,50", "a:exited", "b:entered@215,15",
                                            "b:updated@250,50", "b:perform@250,50"}));
  EXPECT_EQ(b_->dropped, (std::vector<std::string>{"/tmp/a b.png", "/tmp/c.mov"}));
  auto items = Pasteboard::drag().items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].type, kFileURLType);
  EXPECT_EQ(items[0].value, "file:///tmp/a%20b.png");
}

TEST_F(DragTest, ADragThatLeavesOrIsRefusedIsNotDropped) {
  struct Case {
    const char* what;
    const char* points;
    bool drop;
    bool accept;
    std::vector<std::string> log;
  } cases[] = {
      {"leaves the window", "[[50,350],[50,600]]", true, true, {"a:entered@50,50", "a:exited"}},
      {"let go without dropping", "[[50,350],[60,350]]", false, true,
       {"a:entered@50,50", "a:updated@60,50", "a:exited"}},
      {"refused by the view", "[[50,350]]", true, false, {"a:entered@50,50", "a:exited"}},
      {"over nothing registered", "[[150,350]]", true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    auto refusing = std::make_shared<Target>("a", &log_, Rect{0, 0, 100, 100}, c.accept);
    a_->removeFromSuperview();
    a_ = refusing;
    window_->contentView()->addSubview(a_);
    auto r = send(fmt::format(R"({{"cmd":"drag","paths":["/x"],"points":{},"drop":{}}})", c.points, c.drop));
    EXPECT_EQ(r.find("dropped")->as_bool(), false);
    EXPECT_EQ(log_, c.log);
  }
}

TEST_F(DragTest, BadDragsAreRefusedAndChangeNothing) {
  Pasteboard::drag().clearContents();
  Pasteboard::drag().setString("kept");
  int before = Pasteboard::drag().changeCount();
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"cmd":"drag","points":[[50,350]]})", "\"paths\" must be a non-empty array of absolute file paths"},
      {R"({"cmd":"drag","paths":[],"points":[[50,350]]})", "\"paths\" must be a non-empty array of absolute file paths"},
      {R"({"cmd":"drag","paths":[7],"points":[[50,350]]})", "\"paths\" must be a non-empty array of absolute file paths"},
      {R"({"cmd":"drag","paths":["a/b"],"points":[[50,350]]})", "\"paths\": not an absolute file path: a/b"},
      {R"({"cmd":"drag","paths":["file:///a"],"points":[[50,350]]})", "\"paths\": not an absolute file path: file:///a"},
      {R"({"cmd":"drag","paths":["/a"]})", "\"points\" must be a non-empty array of [x, y] points"},
      {R"({"cmd":"drag","paths":["/a"],"points":[]})", "\"points\" must be a non-empty array of [x, y] points"},
      {R"({"cmd":"drag","paths":["/a"],"points":[[1]]})", "\"points\" must be a non-empty array of [x, y] points"},
      {R"({"cmd":"drag","paths":["/a"],"points":[["1",2]]})", "\"points\" must be a non-empty array of [x, y] points"},
      {R"({"cmd":"drag","paths":["/a"],"points":[[50,350]],"drop":"yes"})", "\"drop\" must be a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.line), c.error) << c.line;
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(Pasteboard::drag().changeCount(), before);
  EXPECT_EQ(Pasteboard::drag().string(), "kept");
}

TEST_F(DragTest, DragsThisProgramStartsAreRecorded) {
  beginDraggingSession(*a_, {{"/tmp/out.png"}}, {5, 6});
  ASSERT_EQ(recordedDraggingSessions().size(), 1u);
  const auto& s = recordedDraggingSessions()[0];
  EXPECT_EQ(s.items, (std::vector<FileURL>{{"/tmp/out.png"}}));
  EXPECT_EQ(s.sourceView, "Target");
  EXPECT_EQ(s.windowNumber, window_->windowNumber());
}

}  // namespace
}  // namespace velmora::ui
