#include "velmora/thread_name.hpp"

#include <pthread.h>

namespace velmora {

namespace {
thread_local std::string t_name;
thread_local bool t_named = false;
}  // namespace

std::string truncate_utf8(std::string_view name, size_t max) {
  if (name.size() <= max) return std::string(name);
  size_t end = max;
  // Back off over continuation bytes so no character is cut in half.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

void set_thread_name(std::string_view name) {
  t_name = std::string(name);
  t_named = true;
  pthread_setname_np(pthread_self(), truncate_utf8(name, kSystemThreadNameMax).c_str());
}

const std::string& thread_name() {
  if (!t_named) {
    t_name = system_thread_name();
    t_named = true;
  }
  return t_name;
}

std::string system_thread_name() {
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

}  // namespace velmora
