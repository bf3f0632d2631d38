#pragma once
// The system wallpaper store (Index.plist) and the property-list operations
// the lock-screen copy needs: parse either format, check, write the binary
// format, convert to JSON, and point every lock-screen ("Idle") entry at a
// picture. Keys not named here pass through untouched.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::lock_screen {

inline constexpr const char* kPlistCreateFailedText = "CoreFoundation 객체 생성에 실패했습니다";
inline constexpr const char* kPlistRootNotDictText = "plist 최상위가 dict가 아닙니다";
inline constexpr const char* kPlistSizeUnreadableText = "plist 직렬화 결과 크기를 읽지 못했습니다";
inline constexpr const char* kPlistNulText = "plist 키/값에 NUL 바이트가 있습니다";

// One property-list value that owns its tree (libplist's node).
struct PlistDeleter {
  void operator()(void* node) const;
};
using Plist = std::unique_ptr<void, PlistDeleter>;

// XML or binary; the tree can be changed in place either way.
velmora::Result<Plist> parse_plist(std::string_view bytes);
// The bytes parse and the root is a dictionary.
velmora::Status validate_plist(std::string_view bytes);
velmora::Result<std::string> serialize_plist_binary(const void* value);
// For reading small system files: dates as seconds since 2001, nested binary
// property lists in data decoded, nesting limited to 32 levels.
velmora::json::Value plist_value_to_json(const void* value, int depth = 0);
// At most 4,095 bytes of text, cut at a NUL; longer text reads "<string>".
std::string cf_string_value(const void* value);
// "file://" and the path with every byte but A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string file_url(std::string_view absolute_path);
// Points every Idle entry at the picture; the number of entries set.
velmora::Result<int> edit_wallpaper_store(void* root, const std::filesystem::path& picture);

}  // namespace velmora_ui::lock_screen
