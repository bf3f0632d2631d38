// scene.pkg archives and the workshop path normaliser, on archives built
// byte by byte here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "velmora/testing/temp_dir.hpp"
#include "workshop/workshop_pkg.hpp"
#include "workshop_builders.hpp"

namespace velmora_ui {
namespace workshop_pkg_test {
namespace {

using workshop_test::ByteWriter;
using workshop_test::Bytes;
using workshop_test::PkgBuilder;
using workshop_test::PkgRow;
using velmora::testing::TempDir;
namespace fs = std::filesystem;

SharedBytes entry_bytes(const PkgEntry& entry) {
  auto bytes = entry.read();
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : SharedBytes();
}
std::string text_of(const PkgEntry& entry) { return std::string(entry_bytes(entry).view()); }

std::string parse_error(const Bytes& bytes) {
  auto archive = PkgArchive::parse(bytes);
  return archive ? std::string("(parsed)") : archive.error();
}

// The bytes written as a file of `dir` and opened as an archive there.
velmora::Result<PkgArchive> open_written(const TempDir& dir, const Bytes& bytes) {
  const fs::path path = dir / "scene.pkg";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                std::streamsize(bytes.size()));
  return PkgArchive::open(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(WorkshopPkg, ReadsHeaderAndEntries) {
  struct Case {
    const char* name;
    PkgBuilder archive;
    const char* version;
  };
  PkgBuilder no_entries;
  no_entries.header = "PKGV0001";
  PkgBuilder padded;
  padded.header = std::string("PKGV0019\0\0\0\0", 12);
  padded.add("scene.json", "{}");
  PkgBuilder shortest;
  shortest.header = "PKGV";
  shortest.add("a", "x");
  const Case cases[] = {{"no entries", no_entries, "PKGV0001"},
                        {"header with NUL padding", padded, "PKGV0019"},
                        {"header of four bytes", shortest, "PKGV"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto archive = PkgArchive::parse(c.archive.build());
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive->version, c.version);
    EXPECT_EQ(archive->entries.size(), c.archive.rows.size());
  }
}

TEST(WorkshopPkg, EntriesCountFromTheEndOfTheTableAndKeepByteOrder) {
  PkgBuilder b;
  b.add("scene.json", "{\"a\":1}").add("materials\\b.json", "BB").add("Models/c.json", "");
  b.data.insert(b.data.end(), {'t', 'a', 'i', 'l'});  // bytes after the last range are ignored
  auto archive = PkgArchive::parse(b.build());
  ASSERT_TRUE(archive) << archive.error();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [path, bytes] : archive->entries) got.emplace_back(path, text_of(bytes));
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Models/c.json", ""}, {"materials/b.json", "BB"}, {"scene.json", "{\"a\":1}"}};
  EXPECT_EQ(got, want);
}

TEST(WorkshopPkg, RefusesMalformedHeaders) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  auto with_header = [](std::string header, std::optional<uint32_t> length = {}) {
    PkgBuilder b;
    b.header = std::move(header);
    b.header_length = length;
    return b.build();
  };
  const Case cases[] = {
      {"empty buffer", {}, pkg_text::kShort},
      {"three bytes", {4, 0, 0}, pkg_text::kShort},
      // Refused before the header bytes are read: there are none.
      {"H = 3", ByteWriter{}.u32(3).bytes, "유효하지 않은 PKGV 헤더 길이: 3"},
      {"H = 33", ByteWriter{}.u32(33).bytes, "유효하지 않은 PKGV 헤더 길이: 33"},
      {"H = 0", ByteWriter{}.u32(0).bytes, "유효하지 않은 PKGV 헤더 길이: 0"},
      {"header cut short", ByteWriter{}.u32(8).raw("PKGV").bytes, pkg_text::kShort},
      {"lower-case magic", with_header("pkgv0001"), "Wallpaper Engine PKG 파일이 아닙니다: pkgv0001"},
      {"NULs only", with_header(std::string(8, '\0')), "Wallpaper Engine PKG 파일이 아닙니다: "},
      {"magic after a NUL", with_header(std::string("\0PKGV", 5)), std::string("Wallpaper Engine PKG 파일이 아닙니다: ") + std::string("\0PKGV", 5)},
      {"not UTF-8", with_header("PKGV\xff\xfe"), "PKGV 헤더가 UTF-8이 아닙니다"},
      {"too many entries", ByteWriter{}.u32(8).raw("PKGV0001").u32(100001).bytes, "PKG 엔트리 수가 상한을 초과했습니다: 100001"},
      // 100,000 passes the count check and then runs out of table.
      {"the most entries", ByteWriter{}.u32(8).raw("PKGV0001").u32(100000).bytes, pkg_text::kShort},
      {"count missing", ByteWriter{}.u32(8).raw("PKGV0001").bytes, pkg_text::kShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_error(c.bytes), c.error);
  }
}

TEST(WorkshopPkg, RefusesMalformedRows) {
  struct Case {
    const char* name;
    std::vector<PkgRow> rows;
    std::string error;
  };
  const Case cases[] = {
      {"path length 0", {{"", 0, 0}}, pkg_text::kBadPathLength},
      {"path length 4,097", {{std::string(4097, 'a'), 0, 0}}, pkg_text::kBadPathLength},
      {"path not UTF-8", {{"a\xc3.tex", 0, 0}}, pkg_text::kPathNotUtf8},
      {"absolute path", {{"/abs.tex", 0, 0}}, "허용되지 않는 PKG 경로입니다: /abs.tex"},
      {"climbing path", {{"a/../b.tex", 0, 0}}, "상위 디렉터리 탈출 PKG 경로 거부: a/../b.tex"},
      {"one byte over 512 MiB", {{"big.bin", 0, 536870913}}, "PKG 엔트리 'big.bin' 크기가 상한을 초과했습니다"},
      {"one byte over 2 GiB in all",
       {{"a", 0, 536870912}, {"b", 0, 536870912}, {"c", 0, 536870912}, {"d", 0, 536870912}, {"e", 0, 1}},
       pkg_text::kTotalTooLarge},
      {"duplicates count towards the total",
       {{"a", 0, 536870912}, {"a", 0, 536870912}, {"./a", 0, 536870912}, {"a", 0, 536870912}, {"a", 0, 1}},
       pkg_text::kTotalTooLarge},
      // Every row is checked before any range: the first row's range passes the end.
      {"a bad row after a bad range", {{"a.tex", 1000, 1}, {"../x.tex", 0, 0}}, "상위 디렉터리 탈출 PKG 경로 거부: ../x.tex"},
      // Sizes within the limits pass their checks and then meet the range check.
      {"exactly 512 MiB, declared only", {{"big.bin", 0, 536870912}}, "PKG 엔트리 'big.bin' 범위가 파일 끝을 넘습니다"},
      {"exactly 2 GiB in all, declared only",
       {{"a", 0, 536870912}, {"b", 0, 536870912}, {"c", 0, 536870912}, {"d", 0, 536870912}},
       "PKG 엔트리 'a' 범위가 파일 끝을 넘습니다"},
      {"largest offset and length", {{"a\\far.bin", 0xFFFFFFFF, 536870912}}, "PKG 엔트리 'a/far.bin' 범위가 파일 끝을 넘습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PkgBuilder b;
    b.rows = c.rows;
    EXPECT_EQ(parse_error(b.build()), c.error);
  }
}

TEST(WorkshopPkg, RangesMayEndAtTheEndButNotPastIt) {
  struct Case {
    const char* name;
    PkgRow row;
    const char* error;  // nullptr: accepted
    const char* content;
  };
  // Data area: "0123456789".
  const Case cases[] = {
      {"ends at the end", {"a.tex", 4, 6}, nullptr, "456789"},
      {"one byte past", {"./x\\a.tex", 4, 7}, "PKG 엔트리 'x/a.tex' 범위가 파일 끝을 넘습니다", nullptr},
      {"empty inside", {"e.bin", 3, 0}, nullptr, ""},
      {"empty at the end", {"e.bin", 10, 0}, nullptr, ""},
      {"empty past the end", {"e.bin", 11, 0}, "PKG 엔트리 'e.bin' 범위가 파일 끝을 넘습니다", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PkgBuilder b;
    b.rows = {c.row};
    b.data = workshop_test::bytes_of("0123456789");
    auto archive = PkgArchive::parse(b.build());
    if (c.error) {
      EXPECT_EQ(archive ? "(parsed)" : archive.error(), c.error);
      continue;
    }
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_EQ(archive->entries.size(), 1u);
    EXPECT_EQ(text_of(archive->entries.begin()->second), c.content);
  }
}

TEST(WorkshopPkg, TruncatedArchivesFailWithoutReadingPastTheBuffer) {
  PkgBuilder b;
  b.add("scene.json", "{}").add("materials/a.json", "abc");
  const Bytes whole = b.build();
  const size_t table_end = whole.size() - b.data.size();
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    // Inside the table it is short; inside the data area a range passes the end.
    const Bytes cut(whole.begin(), whole.begin() + long(n));
    const std::string error = parse_error(cut);
    if (n < table_end)
      EXPECT_EQ(error, pkg_text::kShort);
    else
      EXPECT_TRUE(error.find("범위가 파일 끝을 넘습니다") != std::string::npos) << error;
  }
  EXPECT_TRUE(PkgArchive::parse(whole));
}

TEST(WorkshopPkg, TheLastRowOfAPathWins) {
  PkgBuilder b;
  b.add("a.tex", "first").add("./a.tex", "second").add("b.tex", "bee").add("A.tex", "upper");
  auto archive = PkgArchive::parse(b.build());
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries.size(), 3u);
  EXPECT_EQ(text_of(archive->entries.at("a.tex")), "second");
  EXPECT_EQ(text_of(archive->entries.at("A.tex")), "upper");  // case is kept
}

TEST(WorkshopPkg, OverlappingEntriesShareOneHeldCopyOfTheArchive) {
  PkgBuilder b;
  b.data = Bytes(4096);
  for (size_t i = 0; i < b.data.size(); ++i) b.data[i] = uint8_t(i * 7);
  for (int i = 0; i < 4; ++i) b.rows.emplace_back("copy" + std::to_string(i), 0, 4096);
  b.rows.emplace_back("middle", 100, 50);
  const Bytes whole = b.build();

  auto archive = PkgArchive::parse(whole);
  ASSERT_TRUE(archive) << archive.error();
  std::set<const std::vector<uint8_t>*> owners;
  for (const auto& [path, entry] : archive->entries) owners.insert(entry_bytes(entry).owner().get());
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_LE((*owners.begin())->size(), whole.size());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(entry_bytes(archive->entries.at("copy" + std::to_string(i))).to_vector(), b.data);
  EXPECT_EQ(entry_bytes(archive->entries.at("middle")).to_vector(), Bytes(b.data.begin() + 100, b.data.begin() + 150));

  // Handed a shared buffer, the archive keeps that buffer itself.
  auto held = std::make_shared<const std::vector<uint8_t>>(whole);
  auto kept = PkgArchive::parse(held);
  ASSERT_TRUE(kept) << kept.error();
  for (const auto& [path, entry] : kept->entries) EXPECT_EQ(entry_bytes(entry).owner().get(), held.get());
  EXPECT_EQ(text_of(kept->entries.at("middle")), text_of(archive->entries.at("middle")));
}

TEST(WorkshopPkg, EntriesOutliveTheBufferTheyWereParsedFrom) {
  auto archive = [] {
    PkgBuilder b;
    b.add("scene.json", "{\"camera\":{}}");
    Bytes whole = b.build();
    auto parsed = PkgArchive::parse(whole);
    std::fill(whole.begin(), whole.end(), uint8_t(0xEE));
    return parsed;
  }();
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(text_of(archive->entries.at("scene.json")), "{\"camera\":{}}");
}

// Opened from a file, the archive reads only its table at first: every
// entry and every fault as parsing the same bytes gives them, a table
// longer than the first piece read included.
TEST(WorkshopPkgFile, OpensWhatParsingReadsWithTheSameFaults) {
  TempDir dir;
  PkgBuilder small;
  small.add("scene.json", "{}").add("materials/a.tex", "texture").add("./materials/a.tex", "again");
  PkgBuilder long_table;  // about 1.3 MiB of table
  for (int i = 0; i < 320; ++i) long_table.add(std::string(4000, char('a' + i % 26)) + std::to_string(i), std::to_string(i));
  PkgBuilder past_end;
  past_end.rows = {{"e.bin", 8, 5}};
  past_end.data = workshop_test::bytes_of("0123456789");
  const Bytes whole = small.build();
  const std::pair<const char*, Bytes> cases[] = {
      {"small", whole},
      {"a long table", long_table.build()},
      {"a range past the end", past_end.build()},
      {"cut in the table", Bytes(whole.begin(), whole.begin() + 20)},
      {"empty", {}},
      {"not an archive", ByteWriter{}.u32(8).raw("NOTPKG00").bytes},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto parsed = PkgArchive::parse(bytes);
    auto opened = open_written(dir, bytes);
    ASSERT_EQ(bool(opened), bool(parsed)) << (opened ? parsed.error() : opened.error());
    if (!parsed) {
      EXPECT_EQ(opened.error(), parsed.error());
      continue;
    }
    EXPECT_EQ(opened->version, parsed->version);
    ASSERT_EQ(opened->entries.size(), parsed->entries.size());
    for (const auto& [path, entry] : parsed->entries) {
      ASSERT_TRUE(opened->entries.count(path)) << path.substr(0, 20);
      EXPECT_EQ(opened->entries.at(path).size(), entry.size());
      EXPECT_EQ(text_of(opened->entries.at(path)), text_of(entry));
    }
  }
}

// A file cut short or written to after it was opened: the entries read
// from then on fail with a clear text (no signal, no stale or zero bytes).
TEST(WorkshopPkgFile, AnEntryOfAFileChangedSinceItWasOpenedFails) {
  TempDir dir;
  PkgBuilder b;
  b.add("scene.json", "{\"camera\":{}}").add("materials/a.tex", std::string(5000, 't'));
  const Bytes bytes = b.build();
  const fs::path path = dir / "scene.pkg";
  const std::pair<const char*, void (*)(const fs::path&, size_t)> changes[] = {
      {"cut short", [](const fs::path& p, size_t size) { ASSERT_EQ(::truncate(p.c_str(), off_t(size - 100)), 0); }},
      {"written to", [](const fs::path& p, size_t) { std::ofstream(p, std::ios::binary | std::ios::in).write("X", 1); }},
      {"cut and grown back", [](const fs::path& p, size_t size) {
         ASSERT_EQ(::truncate(p.c_str(), 10), 0);
         ASSERT_EQ(::truncate(p.c_str(), off_t(size)), 0);
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
    // A last change well in the past, so that any change now is seen.
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    auto archive = PkgArchive::open(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(text_of(archive->entries.at("scene.json")), "{\"camera\":{}}");
    change(path, bytes.size());
    for (const char* entry : {"scene.json", "materials/a.tex"}) {
      auto read = archive->entries.at(entry).read();
      ASSERT_FALSE(read) << entry;
      EXPECT_EQ(read.error(), pkg_text::kChangedWhileRead);
    }
  }
}

TEST(WorkshopPkgPath, Normalises) {
  const std::pair<const char*, const char*> cases[] = {
      {"./materials\\a.json", "materials/a.json"},
      {"materials//a.json", "materials/a.json"},
      {"materials/./a.json/", "materials/a.json"},
      {"././a", "a"},
      {"a\\\\b\\", "a/b"},
      {"Models/Tree.JSON", "Models/Tree.JSON"},
      {"a/.../b", "a/.../b"},
      {"..a/b..", "..a/b.."},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    auto got = sanitize_pkg_path(in);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, out);
  }
}

TEST(WorkshopPkgPath, RefusesPathsThatLeaveTheItem) {
  const std::pair<std::string, std::string> cases[] = {
      {"/abs.tex", "허용되지 않는 PKG 경로입니다: /abs.tex"},
      {"\\abs.tex", "허용되지 않는 PKG 경로입니다: \\abs.tex"},
      {"C:/x.tex", "허용되지 않는 PKG 경로입니다: C:/x.tex"},
      {"a:b", "허용되지 않는 PKG 경로입니다: a:b"},
      {"./", "허용되지 않는 PKG 경로입니다: ./"},
      {"", "허용되지 않는 PKG 경로입니다: "},
      {".//a", "허용되지 않는 PKG 경로입니다: .//a"},
      {"../x.tex", "상위 디렉터리 탈출 PKG 경로 거부: ../x.tex"},
      {"a/../b.tex", "상위 디렉터리 탈출 PKG 경로 거부: a/../b.tex"},
      {"a\\..\\b", "상위 디렉터리 탈출 PKG 경로 거부: a\\..\\b"},
      {"a/..", "상위 디렉터리 탈출 PKG 경로 거부: a/.."},
      {".", "유효하지 않은 PKG 경로: ."},
      {"./.", "유효하지 않은 PKG 경로: ./."},
      {".\\.", "유효하지 않은 PKG 경로: .\\."},
      {std::string("a\0b", 3), "PKG 경로에 NUL 바이트가 포함되었습니다"},
  };
  for (const auto& [in, error] : cases) {
    SCOPED_TRACE(in);
    auto got = sanitize_pkg_path(in);
    EXPECT_EQ(got ? "(accepted: " + *got + ")" : got.error(), error);
  }
}

TEST(WorkshopPkgReaders, AdvanceAndStopAtTheEnd) {
  const Bytes bytes = {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
  uint64_t pos = 0;
  EXPECT_EQ(pkg::read_u32_le(bytes, pos), 0x12345678u);
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(pkg::read_u32_le(bytes, pos).error(), pkg_text::kShort);
  EXPECT_EQ(pos, 4u);
  auto slice = pkg::read_slice(bytes, pos, 2);
  ASSERT_TRUE(slice);
  EXPECT_EQ(Bytes(slice->begin(), slice->end()), (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(pos, 6u);
  EXPECT_TRUE(pkg::read_slice(bytes, pos, 0));
  EXPECT_EQ(pkg::read_slice(bytes, pos, 1).error(), pkg_text::kShort);
  uint64_t far = 1000;
  EXPECT_EQ(pkg::read_slice(bytes, far, 0).error(), pkg_text::kShort);
  uint64_t near_end = 2;
  EXPECT_EQ(pkg::read_slice(bytes, near_end, UINT64_MAX).error(), pkg_text::kShort);
}

}  // namespace
}  // namespace workshop_pkg_test
}  // namespace velmora_ui
