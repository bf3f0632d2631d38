#pragma once
// A controller with web wallpapers on fake views: packages, contracts that
// show them on one or two displays, the views' loads, and their slots.
#include <functional>
#include <optional>

#include "controller_fixture.hpp"
#include "web_page_api.hpp"

namespace velmora::engine::testing {

using RuleListDone = std::function<void(std::shared_ptr<ContentRuleList>, std::optional<std::string>)>;

class WebViewsTest : public ControllerTest {
 protected:
  void show(const fs::path& pkg, const std::string& contractExtra = "") {
    writeActive(R"({"spec":0.2,"active":")" + pkg.string() + "\"" + contractExtra + "}");
    controller_->pollActiveJSON();
    drain();
  }
  fs::path webPackage(const std::string& id, const std::string& extra = "") {
    return makePackage(support_ / "library", id, "web", "index.html", kPage, extra);
  }
  void twoDisplays() { desktop_.screenList.push_back(Screen{2, {1440, 0, 1920, 1080}}); }
  fs::path showOnBoth(const std::string& extra = "", const std::string& id = "page") {
    twoDisplays();
    const fs::path page = webPackage(id, extra);
    show(page, R"(,"displayMode":"perDisplay","displays":{"2":{"active":")" + page.string() + R"("}})");
    EXPECT_EQ(controller_->webViews().size(), 2u);
    return page;
  }
  WebView& view(size_t i) { return *controller_->webViews().at(i); }
  void finish(size_t i) {
    auto v = controller_->webViews().at(i);
    ASSERT_TRUE(v->delegate.didFinish);
    v->delegate.didFinish(*v);
  }
  // The slot the controller keeps for view i (the pushes take it writable).
  ScreenSlot& slot(size_t i) { return const_cast<ScreenSlot&>(controller_->slots().at(i)); }
  std::vector<std::string> events() {
    std::vector<std::string> e;
    for (const std::string& line : applyLines()) {
      auto v = json::parse(line.substr(std::string(kApplyLinePrefix).size()));
      std::string text = v->find("event")->as_string() + " " + v->find("id")->as_string();
      if (const json::Value* r = v->find("reason")) text += " " + r->as_string();
      e.push_back(text);
    }
    return e;
  }
  // What view 0 was sent of the properties, general values and audio state.
  std::vector<std::string> pushes() {
    std::vector<std::string> p;
    for (const std::string& e : view(0).evaluatedScripts)
      for (const char* prefix : {page_expression::kPropertiesBefore, page_expression::kGeneralBefore,
                                 page_expression::kAudioMuteBefore})
        if (e.starts_with(prefix)) p.push_back(e);
    return p;
  }
  void holdRuleLists() {
    ControllerOptions o = options();
    o.compileRuleList = [this](std::string, std::string, RuleListDone done) {
      pendingRuleLists_.push_back(std::move(done));
    };
    recreate(std::move(o));
  }
  std::vector<RuleListDone> pendingRuleLists_;
};

}  // namespace velmora::engine::testing
