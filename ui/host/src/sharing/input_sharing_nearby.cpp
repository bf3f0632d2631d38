#include "sharing/input_sharing_nearby.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "sharing/input_sharing_protocol.hpp"
#include "sharing/input_sharing_worker.hpp"
#include "velmora/process.hpp"
#include "velmora/utf8.hpp"

namespace fs = std::filesystem;
using velmora::fail;
using velmora::Result;

namespace velmora_ui::input_sharing::nearby {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxFields = 16;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// At most `limit` fields, split at runs of white space.
std::vector<std::string_view> fields_of(std::string_view line, size_t limit) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size() && out.size() < limit) {
    while (i < line.size() && blank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Lines end in "\n"; a trailing "\r" is not part of the line. An unterminated
// last line counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
  }
  return out;
}

// Reads what the pipe has now. False with the error word on failure.
velmora::Status drain(int fd, std::string& out) {
  if (fd < 0) return {};
  char buf[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    if (n < 0) return fail(words::kConnectionFailed);
    if (n == 0) return {};
    if (out.size() + static_cast<size_t>(n) > kMaxOutputBytes) return fail(words::kRecordTooLarge);
    out.append(buf, static_cast<size_t>(n));
  }
}

bool private_or_link_local(uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u) ||
         (a >> 16) == ((169u << 8) | 254u);
}

// "<IPv4>:<port>" at a private or link-local address, port not 0.
bool nearby_endpoint(std::string_view endpoint) {
  const size_t colon = endpoint.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string address(endpoint.substr(0, colon));
  const std::string_view port = endpoint.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  uint32_t p = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + static_cast<uint32_t>(c - '0');
  }
  if (p == 0 || p > 65535) return false;
  in_addr addr{};
  if (::inet_pton(AF_INET, address.c_str(), &addr) != 1) return false;
  return private_or_link_local(ntohl(addr.s_addr));
}

std::string spaced(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

bool placeholder_identity(std::string_view id) {
  std::string lower(id);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "0" || lower == "null" || lower == "none" || lower == "unknown";
}

const std::vector<std::string> kListing = {"mdns", "services"};

}  // namespace

bool token(std::string_view text) { return valid_serial(text); }

Result<std::string> run(const fs::path& adb, const std::vector<std::string>& args,
                        const std::optional<std::string>& input, const Counter& counter, uint64_t ticket,
                        int timeout_seconds) {
  if (counter.load() != ticket) return fail(words::kCancelled);
  velmora::SpawnOptions o;
  o.program = adb.native();
  o.args = args;
  o.stdin_mode = input ? velmora::Stdio::Pipe : velmora::Stdio::Null;
  o.stdout_mode = input ? velmora::Stdio::Null : velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Null;
  auto child = velmora::spawn(o);
  if (!child) return fail(words::kAdbMissing);

  auto outcome = [&]() -> Result<std::string> {
    if (counter.load() != ticket) return fail(words::kCancelled);
    if (input) {
      if (child->stdin_fd() < 0 || !write_to_child(child->stdin_fd(), *input + "\n")) return fail(words::kConnectionFailed);
      child->close_stdin();
    }
    const int out_fd = child->stdout_fd();
    if (out_fd >= 0) {
      const int flags = ::fcntl(out_fd, F_GETFL);
      if (flags < 0 || ::fcntl(out_fd, F_SETFL, flags | O_NONBLOCK) < 0) return fail(words::kConnectionFailed);
    }
    const auto started = std::chrono::steady_clock::now();
    const auto limit = std::chrono::seconds(timeout_seconds);
    std::string output;
    for (;;) {
      if (counter.load() != ticket) return fail(words::kCancelled);
      if (std::chrono::steady_clock::now() - started > limit) return fail(words::kConnectionFailed);
      if (auto read = drain(out_fd, output); !read) return fail(read.error());
      auto status = child->try_wait();
      if (!status) {
        std::this_thread::sleep_for(kPollInterval);
        continue;
      }
      if (!status->success()) return fail(words::kConnectionFailed);
      if (auto read = drain(out_fd, output); !read) return fail(read.error());
      if (!velmora::utf8::valid(output)) return fail(words::kInvalidRecord);
      return output;
    }
  }();
  // adb never outlives the call.
  if (!child->reaped()) {
    child->send_signal(SIGKILL);
    (void)child->wait();
  }
  return outcome;
}

velmora::Status pair(const fs::path& adb, std::string_view name, std::string_view endpoint, std::string_view code,
                     const Counter& counter, uint64_t ticket) {
  if (code.size() != 6 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fail(words::kInvalidPairingCode);
  auto listing = run(adb, kListing, std::nullopt, counter, ticket, kListingSeconds);
  if (!listing) return fail(listing.error());
  const auto found = peers(*listing);
  const bool listed = std::any_of(found.begin(), found.end(), [&](const Peer& p) {
    return p.kind == "pairing" && p.name == name && p.endpoint == endpoint;
  });
  if (!listed) return fail(words::kPairingUnavailable);
  auto paired = run(adb, {"pair", std::string(endpoint)}, std::string(code), counter, ticket, kPairingSeconds);
  if (!paired) return fail(paired.error());
  return {};
}

std::vector<Peer> peers(std::string_view text) {
  std::vector<Peer> out;
  if (text.size() > kMaxOutputBytes) return out;
  auto lines = lines_of(text);
  if (lines.size() > kMaxLines) lines.resize(kMaxLines);
  for (std::string_view line : lines) {
    const auto f = fields_of(line, 4);
    if (f.size() != 3) continue;
    if (!token(f[0]) || !nearby_endpoint(f[2])) continue;
    std::string_view type = f[1];
    while (!type.empty() && type.back() == '.') type.remove_suffix(1);
    std::string kind;
    if (type == "_adb-tls-pairing._tcp")
      kind = "pairing";
    else if (type == "_adb-tls-connect._tcp")
      kind = "connect";
    else
      continue;
    Peer peer{std::string(f[0]), std::move(kind), std::string(f[2])};
    if (std::find(out.begin(), out.end(), peer) != out.end()) continue;
    out.push_back(std::move(peer));
    if (out.size() == kMaxPeers) break;
  }
  return out;
}

Result<std::string> verify(const fs::path& adb, std::string_view serial, const Counter& counter, uint64_t ticket) {
  if (!token(serial)) return fail(words::kInvalidSerial);
  auto out = run(adb, {"-s", std::string(serial), "shell", "getprop", "ro.serialno"}, std::nullopt, counter, ticket,
                 kIdentitySeconds);
  if (!out) return fail(out.error());
  std::string_view id = *out;
  while (!id.empty() && blank(id.front())) id.remove_prefix(1);
  while (!id.empty() && blank(id.back())) id.remove_suffix(1);
  if (!token(id) || placeholder_identity(id)) return fail(words::kIdentityMissing);
  return std::string(id);
}

Result<Authorized> trusted(const std::vector<Authorized>& list, std::string_view identity) {
  const Authorized* match = nullptr;
  for (const Authorized& a : list) {
    if (a.state != "device" || !a.identity || *a.identity != identity) continue;
    if (match) return fail(words::kIdentityAmbiguous);
    match = &a;
  }
  if (!match) return fail(words::kIdentityMissing);
  return *match;
}

std::vector<Authorized> device_list(std::string_view text) {
  std::vector<Authorized> out;
  const auto lines = lines_of(text);
  if (lines.size() > kMaxLines) return out;
  for (std::string_view line : lines) {
    const auto f = fields_of(line, kMaxFields);
    if (f.size() < 2 || !token(f[0])) continue;
    if (f[1] != "device" && f[1] != "offline" && f[1] != "unauthorized") continue;
    std::string_view name = f[0];
    for (std::string_view field : f) {
      if (field.rfind("model:", 0) != 0) continue;
      if (token(field.substr(6))) name = field.substr(6);
      break;
    }
    const std::string serial(f[0]);
    if (std::any_of(out.begin(), out.end(), [&](const Authorized& a) { return a.serial == serial; })) continue;
    out.push_back(Authorized{serial, std::string(f[1]), spaced(name), std::nullopt});
    if (out.size() > kMaxAuthorized) return {};
  }
  return out;
}

Result<Nearby> discover(const fs::path& adb, const Counter& counter, uint64_t ticket) {
  auto listed = run(adb, {"devices", "-l"}, std::nullopt, counter, ticket, kDevicesSeconds);
  if (!listed) return fail(listed.error());
  Nearby result;
  result.authorized = device_list(*listed);
  for (Authorized& a : result.authorized) {
    if (a.state != "device") continue;
    if (auto id = verify(adb, a.serial, counter, ticket)) a.identity = std::move(*id);
  }
  auto listing = run(adb, kListing, std::nullopt, counter, ticket, kListingSeconds);
  if (counter.load() != ticket) return fail(words::kCancelled);
  if (listing)
    result.peers = peers(*listing);
  else
    result.error = listing.error();
  return result;
}

}  // namespace velmora_ui::input_sharing::nearby
