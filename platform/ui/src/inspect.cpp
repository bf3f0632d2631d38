#include "platform/ui/inspect.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "platform/desktop_control.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/render.hpp"
#include "platform/ui/window.hpp"
#include "ui_main.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui {

namespace detail {

constexpr auto kMainWait = std::chrono::seconds(10);

namespace {

// The jobs of other threads' commands that run on the main loop now,
// innermost last, each with its answer. Touched on the main thread only.
struct RunningJob {
  std::shared_ptr<std::promise<Result<json::Object>>> promise;
  bool answered = false;
  void answer(Result<json::Object> result) {
    if (answered) return;
    answered = true;
    promise->set_value(std::move(result));
  }
};

std::vector<std::shared_ptr<RunningJob>>& runningJobs() {
  static std::vector<std::shared_ptr<RunningJob>> jobs;
  return jobs;
}

}  // namespace

Result<json::Object> onMainLoop(std::function<Result<json::Object>()> job) {
  RunLoop& main = Application::shared().mainLoop();
  if (RunLoop::current_if_any() == &main) return job();
  auto promise = std::make_shared<std::promise<Result<json::Object>>>();
  auto future = promise->get_future();
  main.post([promise, job = std::move(job)] {
    auto running = std::make_shared<RunningJob>(RunningJob{promise});
    runningJobs().push_back(running);
    auto result = job();
    std::erase(runningJobs(), running);
    running->answer(std::move(result));
  });
  if (future.wait_for(kMainWait) != std::future_status::ready) return fail("the main thread did not answer");
  return future.get();
}

void answerRunningJobs() {
  for (auto& running : runningJobs()) running->answer(json::Object{});
}

}  // namespace detail

namespace {

using detail::onMainLoop;

Result<uint32_t> windowArgument(const json::Object& command) {
  const json::Value* v = command.find("window");
  uint64_t n = 0;
  if (!v || !v->is_integer() || !v->get_u64(&n) || n == 0 || n > UINT32_MAX)
    return fail("\"window\" must be a window number above 0");
  return static_cast<uint32_t>(n);
}

std::string hexColor(const std::optional<Color>& c) {
  if (!c) return "";
  Rgba v = c->components();
  auto b = [](double x) { return static_cast<int>(std::lround(x * 255)); };
  return fmt::format("#{:02X}{:02X}{:02X}{:02X}", b(v.r), b(v.g), b(v.b), b(v.a));
}

json::Value rectJson(const Rect& r) { return json::Array{r.x, r.y, r.width, r.height}; }

}  // namespace

json::Value describeViewTree(const View& view) {
  json::Object o;
  o.push_back("class", view.className());
  o.push_back("frame", rectJson(view.superview() ? view.superview()->convertRectTo(view.frame(), nullptr)
                                                 : view.frame()));
  o.push_back("hidden", view.isHidden());
  o.push_back("alpha", view.alphaValue());
  if (auto t = view.inspectText()) o.push_back("text", *t);
  if (auto s = view.inspectSymbol()) o.push_back("symbol", *s);
  if (!view.toolTip().empty()) o.push_back("toolTip", view.toolTip());
  if (!view.identifier().empty()) o.push_back("identifier", view.identifier());
  if (!view.accessibilityLabel().empty()) o.push_back("accessibilityLabel", view.accessibilityLabel());
  const Layer& l = *view.layer();
  json::Object layer;
  if (l.backgroundColor()) layer.push_back("backgroundColor", hexColor(l.backgroundColor()));
  layer.push_back("cornerRadius", l.cornerRadius());
  layer.push_back("borderWidth", l.borderWidth());
  if (l.borderWidth() > 0) layer.push_back("borderColor", hexColor(l.borderColor()));
  layer.push_back("masksToBounds", l.masksToBounds());
  layer.push_back("sublayers", static_cast<uint64_t>(l.sublayers().size()));
  o.push_back("layer", std::move(layer));
  json::Array subs;
  for (const auto& s : view.subviews()) subs.push_back(describeViewTree(*s));
  o.push_back("subviews", std::move(subs));
  return o;
}

Result<json::Object> snapshotCommand(const json::Object& command) {
  auto number = windowArgument(command);
  if (!number) return std::unexpected(number.error());
  const json::Value* p = command.find("path");
  if (!p || !p->is_string() || p->as_string().empty()) return fail("\"path\" must be an absolute file path");
  std::string path = p->as_string();
  if (path.front() != '/') return fail(fmt::format("\"path\" must be absolute: {}", path));
  double scale = 1;
  if (const json::Value* s = command.find("scale")) {
    if (!s->is_number() || !(s->as_double() > 0 && s->as_double() <= 8))
      return fail("\"scale\" must be a number above 0 and at most 8");
    scale = s->as_double();
  }
  return onMainLoop([n = *number, path, scale]() -> Result<json::Object> {
    auto image = renderWindowNumber(n, scale);
    if (!image) return std::unexpected(image.error());
    if (auto s = writePng(*image, path); !s) return std::unexpected(s.error());
    return json::Object{{"width", image->width}, {"height", image->height}};
  });
}

Result<json::Object> viewsCommand(const json::Object& command) {
  auto number = windowArgument(command);
  if (!number) return std::unexpected(number.error());
  return onMainLoop([n = *number]() -> Result<json::Object> {
    auto w = Application::shared().windowWithNumber(n);
    if (!w) return fail(fmt::format("window {} has no views in this program", n));
    w->layoutIfNeeded();
    if (!w->contentView()) return json::Object{{"view", nullptr}};
    return json::Object{{"view", describeViewTree(*w->contentView())}};
  });
}

void Application::attachControl(platform::DesktopControl& control) {
  control.add_command("snapshot", snapshotCommand);
  control.add_command("views", viewsCommand);
  detail::addToolkitCommands(control);
}

}  // namespace velmora::ui
