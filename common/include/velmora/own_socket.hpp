#pragma once
// Whether what lies at a path is a socket of this user's own: the entry
// itself (a link there is not followed), of socket type, owned by the
// effective user. In a folder every local user may write to, anything else
// may be another user's and is not ours to connect to, bind through or
// remove.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace velmora {

inline bool is_own_socket(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace velmora
