#pragma once
// Wallpaper Engine scene.pkg archives: a header string, a table of
// (path, offset, length) rows and a data area, read into a map from
// normalised path to the entry. Also the one normaliser of relative paths
// taken from workshop data.
//
// An archive parsed from memory holds one copy of it, and every entry is a
// slice of that copy, so overlapping or repeated rows cost nothing beyond
// the archive's own size. An archive opened from a file reads only its
// table; each entry's bytes are read from the file when they are wanted.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/result.hpp"
#include "workshop/shared_bytes.hpp"

namespace velmora_ui {

inline constexpr uint32_t kPkgHeaderLengthMin = 4;
inline constexpr uint32_t kPkgHeaderLengthMax = 32;
inline constexpr uint32_t kPkgEntryCountMax = 100000;
inline constexpr uint32_t kPkgPathLengthMax = 4096;
inline constexpr uint64_t kPkgEntrySizeMax = 536870912ULL;    // 512 MiB
inline constexpr uint64_t kPkgTotalSizeMax = 2147483648ULL;   // 2 GiB
// Rows reserved up front whatever the table claims.
inline constexpr uint32_t kPkgRowsReserved = 4096;

namespace pkg_text {
inline constexpr const char* kShort = "PKG 바이너리가 예상보다 짧습니다";
inline constexpr const char* kHeaderLengthFormat = "유효하지 않은 PKGV 헤더 길이: {}";
inline constexpr const char* kHeaderNotUtf8 = "PKGV 헤더가 UTF-8이 아닙니다";
inline constexpr const char* kNotPkgFormat = "Wallpaper Engine PKG 파일이 아닙니다: {}";
inline constexpr const char* kTooManyEntriesFormat = "PKG 엔트리 수가 상한을 초과했습니다: {}";
inline constexpr const char* kBadPathLength = "유효하지 않은 PKG 엔트리 경로 길이";
inline constexpr const char* kPathNotUtf8 = "PKG 엔트리 경로가 UTF-8이 아닙니다";
inline constexpr const char* kEntryTooLargeFormat = "PKG 엔트리 '{}' 크기가 상한을 초과했습니다";
inline constexpr const char* kTotalTooLarge = "PKG 전체 크기가 상한을 초과했습니다";
inline constexpr const char* kRangePastEndFormat = "PKG 엔트리 '{}' 범위가 파일 끝을 넘습니다";
inline constexpr const char* kPathNul = "PKG 경로에 NUL 바이트가 포함되었습니다";
inline constexpr const char* kPathRefusedFormat = "허용되지 않는 PKG 경로입니다: {}";
inline constexpr const char* kPathEscapeFormat = "상위 디렉터리 탈출 PKG 경로 거부: {}";
inline constexpr const char* kPathInvalidFormat = "유효하지 않은 PKG 경로: {}";
inline constexpr const char* kChangedWhileRead = "PKG 파일이 읽는 도중 바뀌었습니다";
}  // namespace pkg_text

class PkgFile;

// One entry of an archive: a slice held in memory, or a range of the
// archive's open file.
class PkgEntry {
 public:
  PkgEntry() = default;
  explicit PkgEntry(SharedBytes held) : held_(std::move(held)), size_(held_.size()) {}
  PkgEntry(std::shared_ptr<const PkgFile> file, uint64_t offset, uint64_t size)
      : file_(std::move(file)), offset_(offset), size_(size) {}

  uint64_t size() const { return size_; }
  // The entry's bytes: the slice held, or read from the file now, which
  // fails with kChangedWhileRead when the file has been cut short or
  // written to since the archive was opened.
  velmora::Result<SharedBytes> read() const;

 private:
  SharedBytes held_;
  std::shared_ptr<const PkgFile> file_;
  uint64_t offset_ = 0;
  uint64_t size_ = 0;
};

struct PkgArchive {
  // The header string without its trailing NULs; always begins "PKGV".
  std::string version;
  // Normalised path → the entry, in byte order of the paths.
  std::map<std::string, PkgEntry, std::less<>> entries;

  // Reads a complete archive. The bytes are copied once, after every check
  // has passed; the span need not outlive the result.
  static velmora::Result<PkgArchive> parse(std::span<const uint8_t> bytes);
  // The same, keeping the given buffer itself instead of a copy.
  static velmora::Result<PkgArchive> parse(std::shared_ptr<const std::vector<uint8_t>> bytes);
  // Reads the header and table of the archive in the open regular file `fd`
  // (which the archive then owns and closes, also on failure), every range
  // checked against the file's size now; the entries read from it later.
  // The same faults as parse, or the system's text when the file cannot be
  // read.
  static velmora::Result<PkgArchive> open(int fd);
};

// The normalised form of a relative path from workshop data: backslashes
// become slashes, leading "./" and "." components go, runs of slashes fold;
// absolute paths, drive letters, ".." components and NULs are refused.
velmora::Result<std::string> sanitize_pkg_path(std::string_view path);

namespace pkg {
// The archive's field readers: each advances `pos` past what it read.
velmora::Result<uint32_t> read_u32_le(std::span<const uint8_t> bytes, uint64_t& pos);
velmora::Result<std::span<const uint8_t>> read_slice(std::span<const uint8_t> bytes, uint64_t& pos, uint64_t count);
}  // namespace pkg

}  // namespace velmora_ui
