#include "workshop/workshop_discovery.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "library/library_scan.hpp"
#include "library/manifest.hpp"
#include "library/package_files.hpp"
#include "velmora/json.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"
#include "workshop/workshop_scene_runtime.hpp"

namespace velmora_ui::workshop {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

bool is_folder_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A path's parts as compared: repeated and trailing separators and inner
// "." parts make no difference.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  const std::string& s = p.native();
  if (!s.empty() && s.front() == '/') out.emplace_back("/");
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t slash = s.find('/', pos);
    std::string part = s.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    pos = slash == std::string::npos ? s.size() + 1 : slash + 1;
    if (part.empty() || (part == "." && !out.empty())) continue;
    out.push_back(std::move(part));
  }
  return out;
}

std::string replace_doubled_backslashes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('/');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<fs::path> library_roots(const fs::path& steam_root, std::string_view vdf) {
  std::vector<fs::path> roots{steam_root};
  std::vector<std::vector<std::string>> seen{components(steam_root)};
  constexpr std::string_view kKey = "\"path\"";
  size_t pos = 0;
  while (pos <= vdf.size()) {
    size_t nl = vdf.find('\n', pos);
    std::string_view line = vdf.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? vdf.size() + 1 : nl + 1;
    line = trim_space(line);
    if (line.size() < kKey.size() || line.substr(0, kKey.size()) != kKey) continue;
    std::string_view value = trim_space(line.substr(kKey.size()));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    std::string path = replace_doubled_backslashes(value);
    if (path.empty()) continue;
    auto parts = components(path);
    if (std::find(seen.begin(), seen.end(), parts) != seen.end()) continue;
    seen.push_back(std::move(parts));
    roots.emplace_back(std::move(path));
  }
  return roots;
}

std::vector<std::string> detect_steam_workshop_dirs_in(const std::optional<fs::path>& home) {
  std::vector<std::string> found;
  if (!home) return found;
  fs::path steam = *home / kSteamRoot;
  std::vector<fs::path> roots{steam};
  // An unreadable, oversized or non-UTF-8 file adds no roots.
  if (auto vdf = read_description_file(steam / kLibraryFoldersFile); vdf && velmora::utf8::valid(*vdf))
    roots = library_roots(steam, *vdf);
  for (const auto& root : roots) {
    fs::path content = root / kWorkshopContent;
    if (!is_folder_followed(content)) continue;
    std::string text = files::path_text(content);
    if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(std::move(text));
  }
  return found;
}

std::vector<std::string> detect_steam_workshop_dirs() {
  const char* home = std::getenv("HOME");
  return detect_steam_workshop_dirs_in(home ? std::optional<fs::path>(home) : std::nullopt);
}

ImportedSources imported_source_map(const fs::path& support_dir) {
  ImportedSources map;
  std::error_code ec;
  fs::directory_iterator it(support_dir / kLibraryFolder, ec);
  if (ec) return map;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!is_folder_followed(it->path())) continue;
    auto text = read_description_file(it->path() / kManifestName);
    if (!text) continue;
    auto doc = json::parse(*text);
    if (!doc) continue;
    const json::Value* source = doc->find("workshopSourceDir");
    const json::Value* id = doc->find("id");
    if (source && id && source->is_string() && id->is_string()) map[source->as_string()] = id->as_string();
  }
  return map;
}

namespace {

// The items found, in the order they are listed in, their previews chosen
// but not read.
velmora::Result<std::vector<ListedItem>> scan_listed(const fs::path& folder, const fs::path& support_dir,
                                                     const FfmpegSearch& search) {
  if (!is_folder_followed(folder)) return velmora::fail(kScanFolderMissing);
  ImportedSources imported = imported_source_map(support_dir);
  if (auto self = parse_listed_item(folder, imported, search)) return std::vector<ListedItem>{std::move(*self)};

  std::vector<ListedItem> items;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return velmora::fail(velmora::os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return velmora::fail(velmora::os_error_text(ec));
    if (!is_folder_followed(it->path())) continue;
    if (auto item = parse_listed_item(it->path(), imported, search)) items.push_back(std::move(*item));
  }
  if (ec) return velmora::fail(velmora::os_error_text(ec));

  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(unicode_lower(items[i].item.title), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ListedItem> sorted;
  sorted.reserve(items.size());
  for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
  return sorted;
}

}  // namespace

velmora::Result<std::vector<WorkshopItem>> scan_workshop_folder_at(const fs::path& folder, const fs::path& support_dir,
                                                                   const FfmpegSearch& search) {
  auto listed = scan_listed(folder, support_dir, search);
  if (!listed) return velmora::fail(listed.error());
  std::vector<WorkshopItem> items;
  items.reserve(listed->size());
  for (auto& entry : *listed) items.push_back(with_preview_read(std::move(entry)));
  return items;
}

velmora::Result<std::string> scan_workshop_listing_at(const fs::path& folder, const fs::path& support_dir,
                                                      const FfmpegSearch& search) {
  auto listed = scan_listed(folder, support_dir, search);
  if (!listed) return velmora::fail(listed.error());
  return workshop_listing_text(*listed);
}

}  // namespace velmora_ui::workshop
