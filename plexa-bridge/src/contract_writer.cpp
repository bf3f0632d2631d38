#include "plexa_bridge/contract_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "plexa_bridge/package.hpp"
#include "velmora/os_error.hpp"

namespace plexa_bridge::contract_writer {

namespace fs = std::filesystem;

namespace {

PlexaError io_error(int errnum) { return PlexaError::internal(velmora::os_error_text(errnum)); }

// The file's bytes, or nothing when it cannot be read for any reason.
std::optional<std::string> read_all(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

PlexaResult<fs::path> resolve_output_dir(const fs::path& default_dir) {
  const char* chosen = std::getenv(kOutputVariable);
  const fs::path dir = chosen != nullptr ? fs::path(chosen) : default_dir;
  if (dir.empty()) return dir;  // the working directory
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(PlexaError::internal(velmora::os_error_text(ec)));
  return dir;
}

PlexaStatus write_schema(const fs::path& dir, std::string_view schema_json) {
  const fs::path file = dir / kSchemaFile;
  if (auto current = read_all(file); current && *current == schema_json) return {};
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(io_error(errno));
  std::size_t done = 0;
  while (done < schema_json.size()) {
    const ssize_t n = ::write(fd, schema_json.data() + done, schema_json.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return std::unexpected(io_error(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(io_error(errno));
  return {};
}

int run(const Package& package, const fs::path& default_dir) {
  auto fail = [](const PlexaError& e) {
    const std::string line = "Error: " + error::debug_text(e) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  };
  auto dir = resolve_output_dir(default_dir);
  if (!dir) return fail(dir.error());
  if (auto st = write_schema(*dir, package.contract_schema_json()); !st) return fail(st.error());
  return 0;
}

}  // namespace plexa_bridge::contract_writer
