#include "snapshot_command.hpp"

#include <future>
#include <memory>

#include "velmora/atomic_file.hpp"
#include "wallpaper_controller.hpp"

namespace velmora::engine {

Result<json::Object> snapshotCommand(RunLoop& loop, WallpaperController& controller, const json::Object& command,
                                     std::chrono::milliseconds wait) {
  const json::Value* w = command.find("window");
  uint64_t number = 0;
  if (!w || !w->is_integer() || !w->get_u64(&number) || number == 0)
    return fail("\"window\" must be a window number above 0");
  const json::Value* p = command.find("path");
  if (!p || !p->is_string() || p->as_string().empty()) return fail("\"path\" must be an absolute file path");
  const std::string path = p->as_string();
  if (path.front() != '/') return fail("\"path\" must be absolute: " + path);

  auto promise = std::make_shared<std::promise<Result<WebSnapshot>>>();
  auto future = promise->get_future();
  loop.post([&controller, number, promise] {
    controller.snapshotWindow(number, [promise](Result<WebSnapshot> r) { promise->set_value(std::move(r)); });
  });
  if (future.wait_for(wait) != std::future_status::ready) return fail("the engine did not answer in time");
  Result<WebSnapshot> image = future.get();
  if (!image) return std::unexpected(image.error());
  if (auto written = atomic_file::write_bytes(path, image->png); !written)
    return fail("cannot write " + path + ": " + written.error());
  return json::Object{{"width", int64_t(image->width)}, {"height", int64_t(image->height)}};
}

}  // namespace velmora::engine
