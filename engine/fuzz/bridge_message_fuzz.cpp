// A page's bridge messages, as any page might post them, into the engine's
// handler for a page it shows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../tests/fake_desktop.hpp"
#include "../tests/package_fixtures.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "wallpaper_controller.hpp"

namespace {

using namespace velmora;
using namespace velmora::engine;

// One controller showing one web page, made once.
struct Shown {
  velmora::testing::TempDir support;
  FakeClock clock;
  RunLoop loop{clock};
  engine::testing::FakeDesktop desktop;
  std::unique_ptr<WallpaperController> controller;
  Shown() {
    ::setenv("VELMORA_SUPPORT_DIR", support.path().c_str(), 1);
    ::setenv("TMPDIR", support.path().c_str(), 1);
    const auto pkg = engine::testing::makePackage(support / "library", "page", "web", "index.html", engine::testing::kPage);
    (void)atomic_file::write_bytes(support / "active.json", R"({"spec":0.2,"active":")" + pkg.string() + "\"}");
    ControllerOptions o;
    o.handleTerminationSignal = false;
    controller = std::make_unique<WallpaperController>(loop, desktop, EngineOutput{[](std::string_view) {}, [](std::string_view) {}},
                                                       "/nowhere.mp4", std::move(o));
    controller->pollActiveJSON();
    while (loop.run_once(Nanos(0))) {
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Shown* shown = new Shown;
  if (shown->controller->webViews().size() != 1 || shown->controller->slots().size() != 1) __builtin_trap();
  auto body = parseBridgePayload(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!body) return 0;
  WebView& view = *shown->controller->webViews()[0];
  shown->controller->handleWebBridgeMessage(view, kBridgeHandlerName, *body);
  // A message changes flags of the slot, never what is shown.
  if (shown->controller->webViews().size() != 1 || shown->controller->slots().size() != 1) __builtin_trap();
  return 0;
}
