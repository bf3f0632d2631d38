// The program's desktop. Until the simulated desktop is shared, one built-in
// display with no other windows.
#include <map>

#include "engine_app.hpp"

namespace velmora::engine {
namespace {

class BuiltInDesktop final : public Desktop {
 public:
  std::vector<Screen> screens() override { return {Screen{1, {0, 0, 1440, 900}}}; }
  std::optional<std::string> displayUuid(uint32_t number) override {
    if (number != 1) return std::nullopt;
    return "37D8832A-2D66-02CA-B9F7-8F30A301B230";
  }
  uint64_t showWindow(const WindowDescription& w) override {
    windows_[next_] = w;
    return next_++;
  }
  void updateWindow(uint64_t id, const WindowDescription& w) override { windows_[id] = w; }
  void removeWindow(uint64_t id) override { windows_.erase(id); }

 private:
  uint64_t next_ = 1;
  std::map<uint64_t, WindowDescription> windows_;
};

}  // namespace

std::unique_ptr<Desktop> makeProgramDesktop() { return std::make_unique<BuiltInDesktop>(); }

}  // namespace velmora::engine
