#include "platform/ui/workspace.hpp"

#include <vector>

#include "platform/desktop.hpp"
#include "platform/desktop_settings.hpp"

namespace velmora::ui {

namespace {

std::shared_ptr<Image> genericIcon(uint8_t r, uint8_t g, uint8_t b) {
  constexpr int kSide = 32;
  std::vector<uint8_t> px(kSide * kSide * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  return Image::bitmap(kSide, kSide, std::move(px));
}

const std::shared_ptr<Image>& applicationIcon() {
  static auto icon = genericIcon(0x7A, 0x8C, 0xA8);
  return icon;
}

const std::shared_ptr<Image>& documentIcon() {
  static auto icon = genericIcon(0xE8, 0xE8, 0xEC);
  return icon;
}

bool isApplicationType(std::string_view type) {
  return type == "com.apple.application-bundle" || type == "com.apple.application";
}

RunningApplication fromModel(const platform::RunningApp& a) {
  return {a.pid, a.name, a.bundleId, applicationIcon(), a.active, a.hidden};
}

}  // namespace

Workspace& Workspace::shared() {
  static Workspace w;
  return w;
}

std::optional<RunningApplication> Workspace::frontmostApplication() const {
  auto& desktop = platform::SimDesktop::shared();
  if (auto a = desktop.runningApplication(desktop.frontPid())) return fromModel(*a);
  return std::nullopt;
}

std::optional<RunningApplication> Workspace::runningApplication(int pid) const {
  if (auto a = platform::SimDesktop::shared().runningApplication(pid)) return fromModel(*a);
  return std::nullopt;
}

std::optional<std::string> Workspace::fullPathForApplication(std::string_view name) const {
  return platform::DesktopSettings::shared().applicationPath(name);
}

std::shared_ptr<Image> Workspace::iconForFile(std::string_view path) const {
  bool app = path.size() > 4 && path.substr(path.size() - 4) == ".app";
  return app ? applicationIcon() : documentIcon();
}

std::shared_ptr<Image> Workspace::iconForContentType(std::string_view type) const {
  return isApplicationType(type) ? applicationIcon() : documentIcon();
}

}  // namespace velmora::ui
