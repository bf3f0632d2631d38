#include "ui/menu_bar/layout_library.hpp"

#include <algorithm>
#include <system_error>

#include "layout_engine/persistence/layout_file.hpp"
#include "platform/ui/application.hpp"
#include "ui/menu_bar/action_handler.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::ui::menu_bar {

namespace fs = std::filesystem;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string s) {
  for (char& c : s) c = lower(c);
  return s;
}

bool is_ron_extension(std::string_view ext) {
  return ext.size() == 3 && lower(ext[0]) == 'r' && lower(ext[1]) == 'o' && lower(ext[2]) == 'n';
}

// The folder made (with its parents) and the panel started there, when it can be.
template <class Panel>
void prepare_panel(Panel& panel, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && fs::is_directory(folder, ec)) panel.directoryURL = folder.string();
  panel.allowedExtensions = {"ron"};
}

// A panel's answer as a UTF-8 text, when it gave one.
std::optional<std::string> usable_path(const std::string& path) {
  if (path.empty() || !velmora::utf8::valid(path)) return std::nullopt;
  return path;
}

}  // namespace

std::vector<LibraryEntry> layout_library_files_in(const fs::path& folder) {
  std::vector<LibraryEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const fs::path path = folder / name;
    std::error_code sec;
    if (!fs::is_regular_file(fs::status(path, sec)) || sec) continue;
    // The extension is what follows the last "." unless that "." starts the name.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::string stem = name.substr(0, dot), ext = name.substr(dot + 1);
    if (!velmora::utf8::valid(ext) || !is_ron_extension(ext)) continue;
    if (!velmora::utf8::valid(stem) || stem.starts_with('.')) continue;
    out.push_back({stem, path});
  }
  std::stable_sort(out.begin(), out.end(), [](const LibraryEntry& a, const LibraryEntry& b) {
    const std::string la = lowered(a.name), lb = lowered(b.name);
    if (la != lb) return la < lb;
    return a.path < b.path;
  });
  return out;
}

void fill_restore_menu(velmora::ui::Menu& menu, const std::vector<LibraryEntry>& entries,
                       const RestoreChoices& choices) {
  using velmora::ui::MenuItem;
  auto plain = [](std::string title, MenuItem::Action action) {
    auto item = MenuItem::make(std::move(title), std::move(action));
    item->setKeyEquivalentModifierMask(0);
    return item;
  };
  menu.removeAllItems();
  menu.addItem(plain(kMasterLayoutTitle, choices.master));
  if (!entries.empty()) {
    menu.addItem(MenuItem::separator());
    for (size_t i = 0; i < entries.size(); ++i) {
      auto item = plain(entries[i].name, choices.library);
      item->setTag(static_cast<int64_t>(i));
      menu.addItem(item);
    }
  }
  menu.addItem(MenuItem::separator());
  menu.addItem(plain(kChooseLayoutFileTitle, choices.choose));
}

bool on_main_thread() {
  return velmora::RunLoop::current_if_any() == &velmora::ui::Application::shared().mainLoop();
}

std::optional<std::string> choose_layout_file(const ActionHandler& handler) {
  if (!on_main_thread()) return std::nullopt;
  velmora::ui::OpenPanel panel;
  prepare_panel(panel, handler.layout_folder());
  panel.canChooseFiles = true;
  panel.canChooseDirectories = false;
  panel.allowsMultipleSelection = false;
  if (panel.runModal() != velmora::ui::ModalResponse::ok || panel.URLs().empty()) return std::nullopt;
  return usable_path(panel.URLs().front().path);
}

std::optional<std::string> choose_save_path(const ActionHandler& handler) {
  if (!on_main_thread()) return std::nullopt;
  velmora::ui::SavePanel panel;
  prepare_panel(panel, handler.layout_folder());
  panel.canCreateDirectories = true;
  panel.nameFieldStringValue = kProposedLayoutName;
  if (panel.runModal() != velmora::ui::ModalResponse::ok || !panel.URL()) return std::nullopt;
  return usable_path(panel.URL()->path);
}

std::optional<fs::path> library_layout_path(const ActionHandler& handler, const velmora::ui::MenuItem* item) {
  if (!item) return std::nullopt;
  const int64_t tag = item->tag();
  const auto& paths = handler.library_paths();
  if (tag < 0 || static_cast<uint64_t>(tag) >= paths.size()) return std::nullopt;
  return paths[static_cast<size_t>(tag)];
}

std::string load_failed_text(const fs::path& path, const std::string& error) {
  return "The layout file at \u201c" + velmora::utf8::lossy(path.string()) + "\u201d could not be read.\n\n" + error;
}

std::optional<fs::path> load_layout_file_or_alert(const fs::path& path) {
  auto read = layout::persistence::read_layout_file(path);
  if (read) return path;
  if (on_main_thread()) {
    velmora::ui::Alert alert;
    alert.messageText = kLoadFailedTitle;
    alert.informativeText = load_failed_text(path, read.error());
    alert.runModal();
  }
  return std::nullopt;
}

}  // namespace quarn_wm::ui::menu_bar
