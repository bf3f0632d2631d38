#include "workshop/workshop_pkg.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"

namespace velmora_ui {

// The archive's open file, with its size and last change as they were
// when the archive was opened: a read finds the file as it was then, or
// fails.
class PkgFile {
 public:
  PkgFile(int fd, const struct stat& st) : fd_(fd), size_(uint64_t(st.st_size)), changed_(st.st_mtim) {}
  ~PkgFile() { ::close(fd_); }
  PkgFile(const PkgFile&) = delete;
  PkgFile& operator=(const PkgFile&) = delete;

  uint64_t size() const { return size_; }

  // Fills `out` from `offset` on.
  velmora::Status read_into(uint64_t offset, std::span<uint8_t> out) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return velmora::fail(velmora::last_os_error());
    if (uint64_t(st.st_size) != size_ || st.st_mtim.tv_sec != changed_.tv_sec || st.st_mtim.tv_nsec != changed_.tv_nsec)
      return velmora::fail(pkg_text::kChangedWhileRead);
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return velmora::fail(velmora::last_os_error());
      if (n == 0) return velmora::fail(pkg_text::kChangedWhileRead);  // cut short
      done += size_t(n);
    }
    return {};
  }

 private:
  int fd_;
  uint64_t size_;
  struct timespec changed_;
};

velmora::Result<SharedBytes> PkgEntry::read() const {
  if (!file_) return held_;
  auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(size_));
  if (auto read = file_->read_into(offset_, *bytes); !read) return velmora::fail(read.error());
  return SharedBytes(std::move(bytes), 0, size_t(size_));
}

namespace {

using velmora::fail;

struct RawHeader {
  std::string path;  // normalised
  uint32_t offset = 0;
  uint32_t length = 0;
};

// What the header and table say, every row checked, no range looked at yet.
struct PkgTable {
  std::string version;
  std::vector<RawHeader> rows;
  uint64_t data_start = 0;  // the first byte after the table
};

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

velmora::Result<PkgTable> read_table(std::span<const uint8_t> bytes) {
  PkgTable table;
  uint64_t pos = 0;
  auto header_length = pkg::read_u32_le(bytes, pos);
  if (!header_length) return fail(header_length.error());
  if (*header_length < kPkgHeaderLengthMin || *header_length > kPkgHeaderLengthMax)
    return fail(fmt::format(pkg_text::kHeaderLengthFormat, *header_length));
  auto header = pkg::read_slice(bytes, pos, *header_length);
  if (!header) return fail(header.error());
  std::string_view name = as_text(*header);
  if (!velmora::utf8::valid(name)) return fail(pkg_text::kHeaderNotUtf8);
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  if (!name.starts_with("PKGV")) return fail(fmt::format(pkg_text::kNotPkgFormat, name));
  table.version = std::string(name);

  auto count = pkg::read_u32_le(bytes, pos);
  if (!count) return fail(count.error());
  if (*count > kPkgEntryCountMax) return fail(fmt::format(pkg_text::kTooManyEntriesFormat, *count));

  table.rows.reserve(std::min(*count, kPkgRowsReserved));
  uint64_t total = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    auto path_length = pkg::read_u32_le(bytes, pos);
    if (!path_length) return fail(path_length.error());
    if (*path_length == 0 || *path_length > kPkgPathLengthMax) return fail(pkg_text::kBadPathLength);
    auto raw_path = pkg::read_slice(bytes, pos, *path_length);
    if (!raw_path) return fail(raw_path.error());
    if (!velmora::utf8::valid(as_text(*raw_path))) return fail(pkg_text::kPathNotUtf8);
    auto path = sanitize_pkg_path(as_text(*raw_path));
    if (!path) return fail(path.error());
    auto offset = pkg::read_u32_le(bytes, pos);
    if (!offset) return fail(offset.error());
    auto length = pkg::read_u32_le(bytes, pos);
    if (!length) return fail(length.error());
    if (*length > kPkgEntrySizeMax) return fail(fmt::format(pkg_text::kEntryTooLargeFormat, *path));
    total += *length;
    if (total > kPkgTotalSizeMax) return fail(pkg_text::kTotalTooLarge);
    table.rows.push_back(RawHeader{std::move(*path), *offset, *length});
  }
  table.data_start = pos;
  return table;
}

// Every row's range checked against the archive's size; nothing is copied.
velmora::Status check_ranges(const PkgTable& table, uint64_t size) {
  for (const RawHeader& row : table.rows) {
    uint64_t end = table.data_start + row.offset + row.length;
    if (end > size) return fail(fmt::format(pkg_text::kRangePastEndFormat, row.path));
  }
  return {};
}

// `held` holds the archive's bytes from position `base` on.
PkgArchive assemble(PkgTable table, const std::shared_ptr<const std::vector<uint8_t>>& held, uint64_t base) {
  PkgArchive archive;
  archive.version = std::move(table.version);
  for (RawHeader& row : table.rows) {
    PkgEntry slice(SharedBytes(held, size_t(table.data_start + row.offset - base), row.length));
    // The last row of a path wins.
    archive.entries.insert_or_assign(std::move(row.path), std::move(slice));
  }
  return archive;
}

}  // namespace

velmora::Result<PkgArchive> PkgArchive::parse(std::span<const uint8_t> bytes) {
  auto table = read_table(bytes);
  if (!table) return fail(table.error());
  if (auto ranges = check_ranges(*table, bytes.size()); !ranges) return fail(ranges.error());
  // One held copy of the bytes the entries reach, however many rows share them.
  uint64_t first = bytes.size(), last = table->data_start;
  for (const RawHeader& row : table->rows) {
    first = std::min<uint64_t>(first, table->data_start + row.offset);
    last = std::max<uint64_t>(last, table->data_start + row.offset + row.length);
  }
  first = std::min(first, last);
  auto held = std::make_shared<const std::vector<uint8_t>>(bytes.begin() + long(first), bytes.begin() + long(last));
  return assemble(std::move(*table), held, first);
}

velmora::Result<PkgArchive> PkgArchive::parse(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  if (!bytes) bytes = std::make_shared<const std::vector<uint8_t>>();
  auto table = read_table(*bytes);
  if (!table) return fail(table.error());
  if (auto ranges = check_ranges(*table, bytes->size()); !ranges) return fail(ranges.error());
  return assemble(std::move(*table), bytes, 0);
}

velmora::Result<PkgArchive> PkgArchive::open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    std::string text = velmora::last_os_error();
    ::close(fd);
    return fail(std::move(text));
  }
  auto file = std::make_shared<const PkgFile>(fd, st);
  if (!S_ISREG(st.st_mode)) return fail(velmora::os_error_text(EINVAL));
  // The table is read from the front of the file, the piece read growing
  // until the table ends inside it (or the file ends).
  constexpr uint64_t kFirstPiece = 1 << 20;
  std::vector<uint8_t> head(size_t(std::min(file->size(), kFirstPiece)));
  for (;;) {
    if (auto read = file->read_into(0, head); !read) return fail(read.error());
    auto table = read_table(head);
    if (!table && table.error() == pkg_text::kShort && head.size() < file->size()) {
      head.resize(size_t(std::min<uint64_t>(file->size(), uint64_t(head.size()) * 4)));
      continue;
    }
    if (!table) return fail(table.error());
    if (auto ranges = check_ranges(*table, file->size()); !ranges) return fail(ranges.error());
    PkgArchive archive;
    archive.version = std::move(table->version);
    for (RawHeader& row : table->rows)
      archive.entries.insert_or_assign(std::move(row.path), PkgEntry(file, table->data_start + row.offset, row.length));
    return archive;
  }
}

velmora::Result<std::string> sanitize_pkg_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(pkg_text::kPathNul);
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string_view rest = text;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest.empty() || rest.starts_with("/") || rest.find(':') != std::string_view::npos)
    return fail(fmt::format(pkg_text::kPathRefusedFormat, path));

  std::string out;
  out.reserve(rest.size());
  while (!rest.empty()) {
    size_t cut = rest.find('/');
    std::string_view component = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") return fail(fmt::format(pkg_text::kPathEscapeFormat, path));
    if (!out.empty()) out += '/';
    out += component;
  }
  if (out.empty()) return fail(fmt::format(pkg_text::kPathInvalidFormat, path));
  return out;
}

namespace pkg {

velmora::Result<uint32_t> read_u32_le(std::span<const uint8_t> bytes, uint64_t& pos) {
  return read_u32_le_or(bytes, pos, pkg_text::kShort);
}

velmora::Result<std::span<const uint8_t>> read_slice(std::span<const uint8_t> bytes, uint64_t& pos, uint64_t count) {
  return read_slice_or(bytes, pos, count, pkg_text::kShort);
}

}  // namespace pkg

}  // namespace velmora_ui
