#include "settings_app.hpp"

#include <cstdio>

#include "platform/desktop_control.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/draw.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/text.hpp"
#include "platform/ui/window.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/log.hpp"

namespace velmora::keyboard {
namespace {

constexpr double kWidth = 650, kHeight = 640, kInset = 22, kSpacing = 14;

// A label whose text wraps at word boundaries within its width.
class WrappingLabel : public ui::TextField {
 public:
  void draw(ui::DrawContext& context, const ui::Rect&) override {
    const ui::Rect b = bounds();
    const auto color = textColor().value_or(ui::Color::labelColor());
    std::vector<std::string> lines;
    std::string current;
    size_t start = 0;
    const std::string& text = stringValue();
    while (start <= text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(start, end - start);
      const std::string candidate = current.empty() ? word : current + " " + word;
      auto measured = ui::TextLine::make(candidate, font());
      if (!current.empty() && measured && measured->width() > b.width) {
        lines.push_back(current);
        current = word;
      } else {
        current = candidate;
      }
      start = end + 1;
    }
    if (!current.empty()) lines.push_back(current);
    double top = b.height;
    context.save();
    ui::Path clip;
    clip.addRect(b);
    context.clip(clip);
    for (const auto& l : lines) {
      auto line = ui::TextLine::make(l, font(), color);
      if (!line) continue;
      context.drawTextLine(*line, {0, top - line->ascent()});
      top -= line->ascent() + line->descent() + 2;
    }
    context.restore();
  }
};

std::shared_ptr<ui::TextField> caption(std::string text) {
  auto l = std::make_shared<WrappingLabel>();
  l->setStringValue(std::move(text));
  l->setEditable(false);
  l->setSelectable(false);
  l->setBezeled(false);
  l->setFont(ui::Font::system(11));
  l->setTextColor(ui::Color::secondaryLabelColor());
  return l;
}

std::shared_ptr<ui::TextField> label(std::string text, ui::Font font = ui::Font::system(13), bool secondary = false,
                                     bool selectable = false) {
  auto l = ui::TextField::label(std::move(text));
  l->setFont(font);
  if (secondary) l->setTextColor(ui::Color::secondaryLabelColor());
  l->setSelectable(selectable);
  return l;
}

std::shared_ptr<ui::Button> button(std::string title, std::function<void()> action) {
  auto b = std::make_shared<ui::Button>();
  b->setTitle(std::move(title));
  b->setAction([action = std::move(action)](ui::Control&) { action(); });
  b->setFrameSize(b->intrinsicContentSize());
  return b;
}

// Lays views out top-down in a column of the given width (y grows upwards
// in window coordinates, so the cursor walks down from the top).
struct Column {
  ui::View& parent;
  double x, y, width;
  void add(const std::shared_ptr<ui::View>& v, double height, double gapAfter = kSpacing) {
    v->setFrame({x, y - height, width, height});
    parent.addSubview(v);
    y -= height + gapAfter;
  }
  void row(const std::vector<std::shared_ptr<ui::Button>>& buttons, double gapAfter = kSpacing) {
    double bx = x, h = 0;
    for (const auto& b : buttons) {
      auto s = b->intrinsicContentSize();
      b->setFrame({bx, y - s.height, s.width, s.height});
      parent.addSubview(b);
      bx += s.width + 8;
      h = std::max(h, s.height);
    }
    y -= h + gapAfter;
  }
};

}  // namespace

ChordmapApp::ChordmapApp(EnginePlatform platform, std::string configPath, UserDefaultsStore* defaults,
                         std::string bundlePath)
    : engine_(std::make_unique<KeyboardEngine>(platform, std::move(configPath), defaults)),
      p_(platform),
      bundlePath_(std::move(bundlePath)) {
  build();
  engine_->observe([this] { refresh(); });
  refresh();
}

ChordmapApp::~ChordmapApp() {
  if (statusItem_) ui::StatusBar::system().removeStatusItem(statusItem_);
  if (window_) window_->close();
}

void ChordmapApp::toggle() {
  if (engine_->enabled())
    engine_->stop("external_request");
  else
    engine_->start();
}

void ChordmapApp::build() {
  // The menu-bar item and its menu.
  statusItem_ = ui::StatusBar::system().statusItem(ui::StatusItem::variableLength);
  statusItem_->setAutosaveName("Chordmap");
  statusItem_->button()->setTitle("Chordmap");
  statusItem_->button()->setImage(ui::Image::symbol("keyboard"));
  menu_ = ui::Menu::make("Chordmap");
  stateItem_ = ui::MenuItem::make("Remapping paused");
  stateItem_->setEnabled(false);
  stateItem_->setIdentifier("state");
  toggleItem_ = ui::MenuItem::make("Enable", [this](ui::MenuItem&) { toggle(); });
  toggleItem_->setIdentifier("toggle");
  auto show = ui::MenuItem::make("Show settings", [this](ui::MenuItem&) { showSettings(); });
  show->setIdentifier("show_settings");
  auto reload = ui::MenuItem::make("Reload TOML", [this](ui::MenuItem&) { engine_->reloadConfiguration(); });
  reload->setIdentifier("reload");
  auto quit = ui::MenuItem::make("Quit Chordmap", [this](ui::MenuItem&) { terminate(); });
  quit->setIdentifier("quit");
  for (const auto& item : {stateItem_, toggleItem_, show, reload}) menu_->addItem(item);
  menu_->addItem(ui::MenuItem::separator());
  menu_->addItem(quit);
  statusItem_->setMenu(menu_);
  ui::StatusBar::system().layout();

  // The settings window.
  window_ = ui::Window::make({200, 120, kWidth, kHeight}, ui::stylemask::titled | ui::stylemask::closable |
                                                            ui::stylemask::miniaturizable);
  window_->setTitle("Chordmap");
  ui::View& content = *window_->contentView();
  Column col{content, kInset, kHeight - kInset, kWidth - 2 * kInset};

  // Header: the symbol, the title and subtitle, the Pause/Enable button.
  auto symbol = std::make_shared<ui::ImageView>();
  symbol->setImage(ui::Image::symbol("keyboard"));
  symbol->setFrame({col.x, col.y - 34, 34, 34});
  content.addSubview(symbol);
  auto title = label("Chordmap", ui::Font::boldSystem(22));
  title->setFrame({col.x + 46, col.y - 28, 300, 30});
  content.addSubview(title);
  auto subtitle = label("One TOML, every binding", ui::Font::system(13), true);
  subtitle->setFrame({col.x + 46, col.y - 44, 300, 18});
  content.addSubview(subtitle);
  headerButton_ = button("Enable", [this] { toggle(); });
  headerButton_->setFrame({kWidth - kInset - 90, col.y - 32, 90, 28});
  content.addSubview(headerButton_);
  col.y -= 44 + kSpacing;

  status_ = label("", ui::Font::system(13), false, true);
  col.add(status_, 20);

  // Configuration.
  col.add(label("Configuration", ui::Font::boldSystem(13)), 18, 6);
  configPath_ = label("", ui::Font::monospacedSystem(11), false, true);
  col.add(configPath_, 16, 8);
  configStatus_ = label("", ui::Font::system(13), false, true);
  col.add(configStatus_, 18, 8);
  col.row({button("Open TOML…",
                  [this] {
                    engine_->chooseConfiguration([] {
                      ui::OpenPanel panel;
                      panel.allowedExtensions = {"toml"};
                      if (panel.runModal() != ui::ModalResponse::ok || panel.URLs().empty())
                        return std::optional<std::string>();
                      return std::optional<std::string>(panel.URLs().front().path);
                    });
                  }),
           button("Edit TOML",
                  [this] {
                    engine_->editConfiguration(
                        [] {
                          ui::SavePanel panel;
                          panel.nameFieldStringValue = "chordmap.toml";
                          if (panel.runModal() != ui::ModalResponse::ok || !panel.URL())
                            return std::optional<std::string>();
                          return std::optional<std::string>(panel.URL()->path);
                        },
                        bundlePath_);
                  }),
           button("Reload", [this] { engine_->reloadConfiguration(); })},
          8);
  col.add(caption("Removing a binding restores native behavior. Invalid reloads retain the last valid configuration. "
                "Release all keys or Pause before reloading."),
          34, 10);

  // Permissions.
  col.add(label("Permissions", ui::Font::boldSystem(13)), 18, 6);
  permissions_ = label("");
  col.add(permissions_, 18, 7);
  col.row({button("Accessibility…", [this] { engine_->openPermission("Privacy_Accessibility"); }),
           button("Input Monitoring…", [this] { engine_->openPermission("Privacy_ListenEvent"); }),
           button("Refresh", [this] { engine_->refreshPermissions(); })},
          7);
  col.add(caption("Grant both in System Settings, then restart. The app always launches paused."), 16);

  foreground_ = label("", ui::Font::monospacedSystem(11));
  col.add(foreground_, 16);
  counters_ = label("", ui::Font::monospacedSystem(11));
  col.add(counters_, 16);

  // The test pad: typing goes through the tap like any other; never saved.
  testPad_ = std::make_shared<ui::TextField>();
  testPad_->setStringValue(kTestPadText);
  testPad_->setFont(ui::Font::monospacedSystem(13));
  testPad_->setWantsLayer(true);
  if (auto& layer = testPad_->layer()) {
    layer->setCornerRadius(6);
    layer->setBorderWidth(1);
    layer->setBorderColor(ui::Color::secondaryLabelColor().withAlpha(0.4));
  }
  col.add(testPad_, 100);
  col.add(caption("Test pad stays only in memory. Counters contain no typed key text. Test physical Caps tap, Caps HJKL, "
                "and Caps Shift HJKL after enabling."),
          34, 4);
  col.add(caption("Disable conflicting Karabiner rules first. Secure input can bypass remapping. App-specific rules "
                "follow the foreground bundle ID; held key releases keep their original mapping."),
          34, 0);
}

void ChordmapApp::refresh() {
  const auto& e = *engine_;
  const bool on = e.enabled();
  stateItem_->setTitle(on ? "Remapping active" : "Remapping paused");
  toggleItem_->setTitle(on ? "Pause" : "Enable");
  headerButton_->setTitle(on ? "Pause" : "Enable");
  status_->setStringValue(e.status());
  configPath_->setStringValue(e.configPath());
  configStatus_->setStringValue(e.configStatus());
  permissions_->setStringValue(e.permissionStatus());
  foreground_->setStringValue("Foreground: " +
                              (e.foregroundApplication().empty() ? std::string("unknown") : e.foregroundApplication()));
  char counters[256];
  std::snprintf(counters, sizeof counters, "Physical Caps: down %lld · up %lld · taps %lld · mapped presses %lld",
                static_cast<long long>(e.capsDownCount()), static_cast<long long>(e.capsUpCount()),
                static_cast<long long>(e.tapCount()), static_cast<long long>(e.chordCount()));
  counters_->setStringValue(counters);
}

void ChordmapApp::applicationDidFinishLaunching() {
  ui::Application::shared().setActivationPolicy(ui::ActivationPolicy::accessory);
  engine_->refreshPermissions();  // each time the view is shown
  window_->orderFront();
}

void ChordmapApp::showSettings() {
  auto& app = ui::Application::shared();
  app.setActivationPolicy(ui::ActivationPolicy::regular);
  for (const auto& w : app.windows()) {
    if (w->title() != "Chordmap") continue;
    engine_->refreshPermissions();
    w->makeKeyAndOrderFront();
    return;
  }
}

void ChordmapApp::terminate() {
  if (terminated_) return;
  terminated_ = true;
  engine_->stop("external_request");
  p_.main.stop();
}

int runSettingsApplication(const std::string& configPath, UserDefaultsStore* defaults, const std::string& bundlePath) {
  // The end signals are taken on the main loop, before the desktop starts
  // its threads: the application ends in order and gives back its socket.
  end_signals::block();
  RunLoop& loop = RunLoop::current();
  auto& app = ui::Application::shared();
  app.setMainLoop(loop);
  app.registerProcess("Chordmap", std::string("kr.ossk.chordmap"));
  auto control = platform::DesktopControl::startFromEnvironment("VelmoraInput");
  if (!control) log::error(kLogEngine, "control socket: " + control.error());
  if (control && *control) app.attachControl(**control);
  ChordmapApp chordmap(EnginePlatform::shared(loop), configPath, defaults, bundlePath);
  chordmap.applicationDidFinishLaunching();
  int endSignal = 0;
  end_signals::Watch ends(loop, [&](int signal) {
    if (!endSignal) endSignal = signal;
    chordmap.terminate();
  });
  loop.run();
  chordmap.engine().stop("external_request");
  if (endSignal) {
    if (control) control->reset();
    end_signals::finish(endSignal, end_signals::zero_on_term(endSignal));
  }
  return 0;
}

}  // namespace velmora::keyboard
