#pragma once
// Archives built by the tests with libzip: entries with chosen names, data
// and Unix modes (none: an MS-DOS entry).
#include <zip.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora_ui::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  std::optional<uint32_t> unix_mode;
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open");
  for (const auto& e : entries) {
    zip_int64_t i;
    if (!e.name.empty() && e.name.back() == '/') {
      i = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* s = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      i = zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    if (i < 0) throw std::runtime_error(zip_strerror(z));
    if (e.unix_mode)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, *e.unix_mode << 16);
    else
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_DOS, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

// The entries of an archive as libzip reads them.
struct ZipListing {
  std::string name;
  uint32_t unix_mode = 0;
  time_t mtime = 0;  // the MS-DOS time read as local time
  int32_t method = -1;
};

inline std::vector<ZipListing> list_zip(const std::filesystem::path& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) throw std::runtime_error("zip_open");
  std::vector<ZipListing> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    auto idx = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(z, idx, 0, &st);
    ZipListing l;
    l.name = st.name;
    l.method = st.comp_method;
    zip_uint8_t os = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(z, idx, 0, &os, &attr);
    l.unix_mode = attr >> 16;
    l.mtime = st.mtime;
    out.push_back(l);
  }
  zip_discard(z);
  return out;
}

}  // namespace velmora_ui::testing
