#pragma once
// Thread names. Linux keeps at most 15 bytes of a thread's name; logs want
// the whole logical name ("com.example.Editor(812)"), so both are kept:
//
//   velmora::set_thread_name("com.example.Editor(812)");
//   velmora::thread_name();          // "com.example.Editor(812)"
//   velmora::system_thread_name();   // "com.example.Edi" (what ps and gdb show)
#include <string>
#include <string_view>

namespace velmora {

inline constexpr size_t kSystemThreadNameMax = 15;

// Names the calling thread: the full name for logs, the system name cut to
// 15 bytes at a UTF-8 character boundary.
void set_thread_name(std::string_view name);
// The logical name, or the system name when none was set (empty if unnamed).
const std::string& thread_name();
std::string system_thread_name();
// The longest prefix of `name` of at most `max` bytes that ends on a character boundary.
std::string truncate_utf8(std::string_view name, size_t max);

}  // namespace velmora
