#pragma once
// A desktop the tests set up by hand: its screens, and the windows shown.
#include <map>

#include "desktop.hpp"

namespace velmora::engine::testing {

class FakeDesktop final : public Desktop {
 public:
  std::vector<Screen> screenList{Screen{1, {0, 0, 1440, 900}}};
  std::map<uint32_t, std::string> uuids{{1, "11111111-2222-3333-4444-555555555555"}};
  std::map<uint64_t, WindowDescription> shown;
  int windowsEverShown = 0;

  std::vector<Screen> screens() override { return screenList; }
  std::optional<std::string> displayUuid(uint32_t n) override {
    auto it = uuids.find(n);
    if (it == uuids.end()) return std::nullopt;
    return it->second;
  }
  uint64_t showWindow(const WindowDescription& w) override {
    shown[next_] = w;
    ++windowsEverShown;
    return next_++;
  }
  void updateWindow(uint64_t id, const WindowDescription& w) override { shown[id] = w; }
  void removeWindow(uint64_t id) override { shown.erase(id); }

 private:
  uint64_t next_ = 1;
};

}  // namespace velmora::engine::testing
