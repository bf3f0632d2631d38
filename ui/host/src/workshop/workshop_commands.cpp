#include "workshop/workshop_commands.hpp"

#include "platform/shell_dialog.hpp"
#include "platform/shell_web.hpp"
#include "velmora/support_dir.hpp"
#include "velmora/utf8.hpp"
#include "workshop/workshop_discovery.hpp"
#include "workshop/workshop_import.hpp"

namespace velmora_ui::commands::workshop_rows {

void detect_steam_workshop_dirs(Call& c) {
  if (c) c.answer(velmora::Result<std::vector<std::string>>(workshop::detect_steam_workshop_dirs()));
}

void pick_workshop_folder(Call& c) {
  if (!c) return;
  auto picked = c.app().dialogs().show({shell::DialogKind::open_folder, "", {}, ""});
  if (!picked) return c.error_text(picked.error());
  if (!*picked) return c.error_text(kPickCancelled);
  c.ok_json(shell::json_quote(velmora::utf8::lossy(**picked)));
}

namespace {

// Reads the one text argument, runs `run(argument, support directory)` and
// answers with `text` of its value, or with the first error text.
template <class F, class T>
void with_support_dir(Call& c, std::string_view key, F&& run, T&& text) {
  std::string argument = c.text(key);
  if (!c) return;
  auto root = velmora::app_root();
  if (!root) return c.error_text(root.error());
  auto answer = run(argument, *root);
  if (!answer) return c.error_text(answer.error());
  c.ok_json(text(*answer));
}

}  // namespace

void scan_workshop_folder(Call& c) {
  with_support_dir(
      c, "path",
      [](const std::string& path, const std::filesystem::path& root) {
        return workshop::scan_workshop_listing_at(path, root);
      },
      [](std::string& listing) { return std::move(listing); });
}

void import_workshop_item(Call& c) {
  with_support_dir(
      c, "dirPath",
      [](const std::string& dir, const std::filesystem::path& root) { return workshop::import_workshop_item_at(dir, root); },
      shell::json_quote);
}

}  // namespace velmora_ui::commands::workshop_rows
