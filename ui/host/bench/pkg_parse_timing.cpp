// Times the read of a 256 MiB scene.pkg of 4,096 entries as the import
// does it (PkgArchive::open of the file, then every entry read from it in
// turn, each let go before the next, as the conversion decodes and writes
// them) against `tar -xOf` of a tar of the same entries written to
// /dev/null (the goal: within 1.5 times), and against reading the whole
// file into a fresh buffer of its size (a figure).
// Each runs a few times and its best time counts; the archive files live
// in a temporary folder that is removed at the end.
//
// usage: pkg_parse_timing [rounds]   (exit status 1 when slower than 1.5× tar)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "best_seconds.hpp"
#include "workshop/workshop_pkg.hpp"

namespace fs = std::filesystem;
using timing::best_seconds;

namespace {

constexpr uint32_t kEntries = 4096;
constexpr uint32_t kEntrySize = 65536;  // 4,096 × 64 KiB = 256 MiB

std::string entry_path(uint32_t i) { return "materials/set" + std::to_string(i / 256) + "/tex" + std::to_string(i) + ".tex"; }

void fill(std::vector<uint8_t>& buf, uint32_t i) {
  for (size_t k = 0; k < buf.size(); ++k) buf[k] = uint8_t((k * 31 + i * 7) ^ (k >> 9));
}

void put_u32(std::ofstream& out, uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.write(b, 4);
}

// The same entries as loose files (for tar) and as one archive.
void write_inputs(const fs::path& dir) {
  std::vector<uint8_t> buf(kEntrySize);
  const fs::path files = dir / "files";
  for (uint32_t i = 0; i < kEntries; ++i) {
    fill(buf, i);
    fs::create_directories((files / entry_path(i)).parent_path());
    std::ofstream(files / entry_path(i), std::ios::binary).write(reinterpret_cast<const char*>(buf.data()), kEntrySize);
  }
  std::ofstream pkg(dir / "scene.pkg", std::ios::binary);
  put_u32(pkg, 8);
  pkg.write("PKGV0001", 8);
  put_u32(pkg, kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) {
    const std::string path = entry_path(i);
    put_u32(pkg, uint32_t(path.size()));
    pkg.write(path.data(), std::streamsize(path.size()));
    put_u32(pkg, i * kEntrySize);
    put_u32(pkg, kEntrySize);
  }
  for (uint32_t i = 0; i < kEntries; ++i) {
    fill(buf, i);
    pkg.write(reinterpret_cast<const char*>(buf.data()), kEntrySize);
  }
  const std::string tar = "tar -cf '" + (dir / "scene.tar").native() + "' -C '" + files.native() + "' materials";
  if (std::system(tar.c_str()) != 0) {
    std::fprintf(stderr, "tar -cf failed\n");
    std::exit(2);
  }
}

// Reads the whole file into one buffer, which the archive then keeps.
std::shared_ptr<const std::vector<uint8_t>> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return nullptr;
  auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(st.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  if (done != bytes->size()) return nullptr;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path dir = fs::temp_directory_path() / ("vt-pkg-timing-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("writing 4,096 entries of 64 KiB as scene.pkg and scene.tar in %s\n", dir.c_str());
  write_inputs(dir);

  // Opening and reading every entry as the import does, the whole file
  // read alone into one buffer, and the open alone (the table).
  bool parsed = true;
  auto open_archive = [&] {
    auto archive = velmora_ui::PkgArchive::open(::open((dir / "scene.pkg").c_str(), O_RDONLY | O_CLOEXEC));
    if (!archive || archive->entries.size() != kEntries) parsed = false;
    return archive;
  };
  const double ours = best_seconds(rounds, [&] {
    auto archive = open_archive();
    if (!archive) return;
    for (const auto& [path, entry] : archive->entries) {
      auto bytes = entry.read();
      if (!bytes || bytes->size() != kEntrySize) parsed = false;
    }
  });
  const double read_only = best_seconds(rounds, [&] {
    if (!read_file(dir / "scene.pkg")) parsed = false;
  });
  const double parse_only = best_seconds(rounds, [&] { open_archive(); });
  const std::string tar = "tar -xOf '" + (dir / "scene.tar").native() + "' > /dev/null";
  bool extracted = true;
  const double reference = best_seconds(rounds, [&] {
    if (std::system(tar.c_str()) != 0) extracted = false;
  });
  std::error_code ec;
  fs::remove_all(dir, ec);

  if (!parsed || !extracted) {
    std::fprintf(stderr, "%s\n", !parsed ? "PkgArchive::open or an entry's read failed" : "tar -xOf failed");
    return 2;
  }
  std::printf("PkgArchive::open + every entry read: %.1f ms\nthe whole file read alone:           %.1f ms\n"
              "PkgArchive::open alone (the table):  %.1f ms\n"
              "tar -xOf to /dev/null:               %.1f ms\n"
              "ratio over the read: %.2f\nratio: %.2f (over tar; goal: at most 1.5)\n",
              ours * 1e3, read_only * 1e3, parse_only * 1e3, reference * 1e3, ours / read_only, ours / reference);
  return ours <= 1.5 * reference ? 0 : 1;
}
