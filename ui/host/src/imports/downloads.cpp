#include "imports/downloads.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "imports/http_fetch.hpp"
#include "library/library_scan.hpp"
#include "library/manifest.hpp"
#include "imports/package_archive.hpp"
#include "library/package_files.hpp"
#include "library/preview.hpp"
#include "imports/video_import.hpp"
#include "velmora/os_error.hpp"
#include "velmora/uuid.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;
using velmora::fail;

DownloadName download_name(std::string_view url_path) {
  size_t slash = url_path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? url_path : url_path.substr(slash + 1);
  std::string stem;
  if (file.empty()) {
    stem = kDownloadDefaultStem;
  } else {
    size_t dot = file.rfind('.');
    stem = std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
  }
  return {stem, safe_id(stem)};
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

namespace {

velmora::Result<std::string> download_into(const fs::path& support_dir, const fs::path& staging,
                                           const http::Url& url, const std::string& source, const DownloadName& name,
                                           const ProgressSink& progress) {
  if (auto s = files::make_dir(staging); !s) return fail(s.error());
  fs::path package = staging / name.id;
  if (auto s = files::make_dir(package); !s) return fail(s.error());
  files::Fd out;
  out.fd = ::open((package / kDownloadEntryName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out.fd < 0) return fail(velmora::last_os_error());
  bridge::DownloadProgress update;
  auto streamed = http::get_stream({url.text, url.scheme == "http" || plain_http_allowed()},
                                   [&](std::string_view chunk, std::optional<uint64_t> total) -> velmora::Status {
                                     if (auto s = files::write_fd(out.fd, chunk); !s) return s;
                                     update.receivedBytes += chunk.size();
                                     update.totalBytes = total;
                                     return progress ? progress(update) : velmora::Status{};
                                   });
  if (!streamed) return fail(streamed.error());
  if (::fsync(out.fd) != 0) return fail(velmora::last_os_error());
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return fail(velmora::last_os_error());

  if (auto s = check_playable_video(package / kDownloadEntryName); !s) return fail(s.error());

  std::string manifest = video_manifest_text(name.id, name.title, kDownloadEntryName, kDefaultPreviewName, source);
  if (auto s = files::write_plain(package / kManifestName, manifest); !s) return fail(s.error());
  auto pkg = validate_package(package);
  if (!pkg) return fail(kDownloadInvalidText);
  std::vector<WallPackage> one{*pkg};
  preview::populate_missing(one);

  fs::path final_dir = support_dir / kLibraryFolder / name.id;
  struct stat st {};
  if (::lstat(final_dir.c_str(), &st) == 0) return fail(fmt::format(kDownloadExistsFormat, name.id));
  std::error_code ec;
  fs::rename(package, final_dir, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  return name.id;
}

bool digest_matches(const std::string& expected, const std::string& actual) {
  if (expected.size() != actual.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    char c = expected[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != actual[i]) return false;
  }
  return true;
}

}  // namespace

velmora::Result<std::string> download_wallpaper_at(const fs::path& support_dir, std::string_view url_text,
                                                   const ProgressSink& progress) {
  auto url = http::parse_url(url_text);
  if (!url) return fail(url.error());
  if (url->scheme != "https" && url->scheme != "http") return fail(kDownloadSchemeText);
  DownloadName name = download_name(url->path);
  if (name.id.empty()) return fail(kDownloadNoNameText);
  if (auto s = files::make_dirs(support_dir / kLibraryFolder); !s) return fail(s.error());
  // The stored source is shared with every exported archive: it keeps no
  // user name, password, query or fragment.
  std::string source = url->has_credentials || url->text.find_first_of("?#") != std::string::npos
                           ? http::without_credentials(*url)
                           : std::string(url_text);
  fs::path staging = support_dir / fmt::format("{}{}-{}", kDownloadStagingPrefix, ::getpid(), velmora::uuid_v4());
  auto result = download_into(support_dir, staging, *url, source, name, progress);
  files::remove_quietly(staging);
  return result;
}

velmora::Result<std::string> install_registry_entry_at(const fs::path& support_dir, const RegistryEntry& entry) {
  auto url = http::parse_url(entry.download_url);
  if (!url) return fail(url.error());
  if (auto s = ensure_registry_scheme(url->scheme); !s) return fail(s.error());
  auto body = http::get_body({url->text, plain_http_allowed()}, kMaxRegistryArchiveBytes);
  if (!body) return fail(body.error());
  if (!digest_matches(entry.sha256, sha256_hex(*body))) return fail(kRegistryDigestText);
  if (auto s = files::make_dirs(support_dir); !s) return fail(s.error());
  fs::path temp = support_dir / (kRegistryTempPrefix + velmora::uuid_v4() + "." + kPackageExtension);
  auto written = files::write_plain(temp, *body);
  velmora::Result<std::string> imported =
      written ? import_archive_at(temp, support_dir / kLibraryFolder) : velmora::Result<std::string>(fail(written.error()));
  ::unlink(temp.c_str());
  if (!imported) return imported;
  if (*imported != entry.id) {
    files::remove_quietly(support_dir / kLibraryFolder / *imported);
    return fail(kRegistryIdText);
  }
  return imported;
}

}  // namespace velmora_ui
