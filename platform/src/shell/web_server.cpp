#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/shell_web.hpp"
#include "velmora/json.hpp"
#include "velmora/utf8.hpp"
#include "velmora/uuid.hpp"

namespace velmora::shell {
namespace {

constexpr auto kHeartbeat = std::chrono::seconds(15);
constexpr size_t kMaxQueuedEvents = 4096;  // a stream that falls this far behind is dropped

std::string random_hex(size_t bytes16_blocks) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes16_blocks; ++i)
    for (uint8_t b : random_bytes16()) {
      out.push_back(digits[b >> 4]);
      out.push_back(digits[b & 15]);
    }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<std::string> cookie_value(const std::string& header, std::string_view name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto part = rest.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

struct Stream {
  std::string window;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closed = false;
  bool greeted = false;
};

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

std::string sse_frame(std::string_view event, std::string_view data) {
  std::string out = fmt::format("event: {}\n", event);
  size_t start = 0;
  while (true) {
    auto nl = data.find('\n', start);
    auto line = data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += "data: ";
    out += line;
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  out += '\n';
  return out;
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> file_address_path(std::string_view encoded) {
  auto decoded = percent_decode(encoded);
  if (!decoded || decoded->empty() || decoded->front() != '/' || decoded->find('\0') != std::string::npos)
    return std::nullopt;
  for (size_t start = 1; start <= decoded->size();) {
    auto end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    std::string_view part(decoded->data() + start, end - start);
    if (part == "." || part == "..") return std::nullopt;
    start = end + 1;
  }
  return decoded;
}

uint16_t default_port_for_user(uid_t uid) { return static_cast<uint16_t>(20000 + uid % 10000); }

struct WebServer::Impl {
  WebServerOptions opt;
  httplib::Server http;
  std::thread listener;
  uint16_t port = 0;
  std::string token, session, cookie;
  std::vector<std::filesystem::path> roots;        // canonical
  std::vector<std::filesystem::path> given_roots;  // as configured, same order
  std::atomic<bool> stopping{false};
  mutable std::mutex streams_m;
  std::vector<std::shared_ptr<Stream>> streams;

  std::string host_ok[2];
  std::string origin_ok[2];

  void reply_text(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    res.set_content(json_quote(text), "application/json");
  }

  bool token_ok(const httplib::Request& req, bool query_allowed) const {
    if (req.has_header(kTokenHeader)) return same_secret(req.get_header_value(kTokenHeader), token);
    if (query_allowed && req.has_param("token")) return same_secret(req.get_param_value("token"), token);
    if (req.has_header("Cookie")) {
      for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i)
        if (auto v = cookie_value(req.get_header_value("Cookie", i), cookie); v && same_secret(*v, session))
          return true;
    }
    return false;
  }

  std::string window_of(const httplib::Request& req) const {
    if (req.has_header(kWindowHeader)) return req.get_header_value(kWindowHeader);
    if (req.has_param("window")) return req.get_param_value("window");
    return kMainWindow;
  }

  // Host and Origin checks for every request: a foreign page (or a DNS name
  // rebound to 127.0.0.1) gets nothing, not even the page files.
  httplib::Server::HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    if (host != host_ok[0] && host != host_ok[1]) {
      reply_text(res, 403, kBadHostText);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      std::string origin = req.get_header_value("Origin");
      if (origin != origin_ok[0] && origin != origin_ok[1]) {
        reply_text(res, 403, kBadOriginText);
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void serve_page(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path == "/" ? "/index.html" : req.path;
    const EmbeddedAsset* a = find_asset(opt.assets, path);
    if (!a) {
      reply_text(res, 404, "not found");
      return;
    }
    auto bytes = brotli_decompress(a->brotli);
    if (!bytes) {
      reply_text(res, 500, bytes.error());
      return;
    }
    if (path == "/index.html" && opt.on_page_load) opt.on_page_load(window_of(req));
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*bytes), std::string(content_type_for(path)).c_str());
  }

  void handle_call(const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req, false)) return reply_text(res, 401, kBadTokenText);
    auto raw = std::string_view(req.target).substr(0, req.target.find('?'));
    auto command = percent_decode(raw.substr(std::string_view("/ipc/").size()));
    if (!command) return reply_text(res, 400, "잘못된 명령 주소입니다");
    if (!utf8::valid(req.body)) return reply_text(res, 400, kNotUtf8Text);
    if (stopping) return reply_text(res, 503, kShuttingDownText);
    WebCall call{std::move(*command), req.body.empty() ? std::string("{}") : req.body, window_of(req)};
    auto [responder, waiter] = Responder::create();
    if (opt.on_call) opt.on_call(std::move(call), std::move(responder));
    else responder = Responder();
    std::optional<Reply> reply;
    while (!(reply = waiter.wait_for(std::chrono::milliseconds(200))))
      if (stopping) return reply_text(res, 503, kShuttingDownText);
    switch (reply->kind) {
      case ReplyKind::ok: res.status = 200; break;
      case ReplyKind::error: res.status = 400; break;
      case ReplyKind::forbidden: res.status = 403; break;
      case ReplyKind::unauthorized: res.status = 401; break;
    }
    res.set_content(reply->json, "application/json; charset=utf-8");
  }

  void handle_session(const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req, false) || !req.has_header(kTokenHeader)) return reply_text(res, 401, kBadTokenText);
    res.status = 204;
    res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie, session));
  }

  void handle_events(const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req, true)) return reply_text(res, 401, kBadTokenText);
    std::string window = window_of(req);
    if (!opt.allowed || !opt.allowed(window, kListenCommand))
      return reply_text(res, 403, fmt::format("Command {} not allowed by ACL", kListenCommand));
    if (stopping) return reply_text(res, 503, kShuttingDownText);
    auto stream = std::make_shared<Stream>();
    stream->window = window;
    {
      std::lock_guard lk(streams_m);
      streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](size_t, httplib::DataSink& sink) {
          std::unique_lock lk(stream->m);
          if (!stream->greeted) {
            stream->greeted = true;
            lk.unlock();
            return sink.write(": connected\n\n", 13);
          }
          stream->cv.wait_for(lk, kHeartbeat, [&] { return !stream->queue.empty() || stream->closed; });
          if (stream->closed && stream->queue.empty()) {
            lk.unlock();
            sink.done();
            return true;
          }
          if (stream->queue.empty()) {
            lk.unlock();
            return sink.write(": ping\n\n", 8);
          }
          std::string out;
          while (!stream->queue.empty()) {
            out += stream->queue.front();
            stream->queue.pop_front();
          }
          lk.unlock();
          return sink.write(out.data(), out.size());
        },
        [this, stream](bool) {
          std::lock_guard lk(streams_m);
          std::erase(streams, stream);
        });
  }

  // The server library answers ranges past the end with a length it cannot
  // send, so a range is fitted to the file first: its end cut at the last
  // byte, one that starts past the end refused (416), and several ranges
  // answered with the whole file, as a server may.
  bool fit_range(const httplib::Request& req, httplib::Response& res, ssize_t size) {
    auto& ranges = const_cast<httplib::Ranges&>(req.ranges);
    if (ranges.size() > 1) ranges.clear();
    if (ranges.empty()) return true;
    auto [first, last] = ranges.front();
    ssize_t start, end = size - 1;
    if (first < 0) {
      start = last > 0 ? std::max<ssize_t>(0, size - last) : size;
    } else {
      start = first;
      if (last >= 0 && last < end) end = last;
    }
    if (size == 0 || start >= size || start > end) {
      res.status = 416;
      res.set_header("Content-Range", fmt::format("bytes */{}", size));
      return false;
    }
    ranges.front() = {start, end};
    return true;
  }

  // A file address: an absolute path, percent-encoded after "/asset". The
  // path may not name "." or ".." anywhere, and the file it resolves to
  // (symbolic links followed) must be a regular file below a scope root.
  void handle_file(const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req, false)) return reply_text(res, 401, kBadTokenText);
    auto raw = std::string_view(req.target).substr(0, req.target.find('?'));
    auto decoded = file_address_path(raw.substr(std::string_view("/asset").size()));
    if (!decoded) return reply_text(res, 403, kOutOfScopeText);
    auto below = [](const std::filesystem::path& p, const std::filesystem::path& root) {
      auto rel = p.lexically_relative(root);
      return !rel.empty() && *rel.begin() != ".." && rel != ".";
    };
    const std::filesystem::path asked(*decoded);
    bool named_inside = false;
    for (size_t i = 0; i < roots.size(); ++i)
      named_inside = named_inside || below(asked, roots[i]) || below(asked, given_roots[i]);
    if (!named_inside) return reply_text(res, 403, kOutOfScopeText);
    char* real = ::realpath(decoded->c_str(), nullptr);
    if (!real) return reply_text(res, 404, "not found");
    std::filesystem::path resolved(real);
    std::free(real);
    bool inside = false;
    for (const auto& root : roots) inside = inside || below(resolved, root);
    if (!inside) return reply_text(res, 403, kOutOfScopeText);
    auto file = std::make_shared<OpenFile>();
    file->fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0) return reply_text(res, 404, "not found");
    if (!S_ISREG(st.st_mode)) return reply_text(res, 403, kOutOfScopeText);
    if (!fit_range(req, res, static_cast<ssize_t>(st.st_size))) return;
    // The status stays unset: the server makes it 206 for a range request.
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Cache-Control", "no-cache");
    res.set_content_provider(
        static_cast<size_t>(st.st_size), std::string(content_type_for(resolved.string())),
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buf[65536];
          while (length > 0) {
            ssize_t n = ::pread(file->fd, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
            if (n <= 0) return false;
            if (!sink.write(buf, static_cast<size_t>(n))) return false;
            offset += static_cast<size_t>(n);
            length -= static_cast<size_t>(n);
          }
          return true;
        });
  }
};

WebServer::WebServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebServer::~WebServer() { stop(); }

Result<std::unique_ptr<WebServer>> WebServer::start(WebServerOptions options) {
  auto impl = std::make_unique<Impl>();
  Impl& s = *impl;
  s.opt = std::move(options);
  s.token = random_hex(2);
  s.session = random_hex(2);
  for (const auto& root : s.opt.file_roots) {
    std::error_code ec;
    auto canon = std::filesystem::weakly_canonical(root, ec);
    if (!ec) {
      s.roots.push_back(canon);
      s.given_roots.push_back(root.lexically_normal());
    }
  }

  auto& http = s.http;
  http.new_task_queue = [] { return new httplib::ThreadPool(16); };
  http.set_keep_alive_timeout(2);
  // Address reuse only: a shared port (SO_REUSEPORT) would let another
  // process of this user take half of our connections.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_payload_max_length(s.opt.max_body_bytes);
  // Default headers go on every answer, refusals and streams included.
  if (!s.opt.content_security_policy.empty())
    http.set_default_headers({{"Content-Security-Policy", s.opt.content_security_policy}});
  http.set_pre_routing_handler(
      [&s](const httplib::Request& req, httplib::Response& res) { return s.pre_route(req, res); });
  http.Post(R"(/ipc/.+)", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_call(req, res); });
  http.Post("/session", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_session(req, res); });
  http.Get("/events", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_events(req, res); });
  http.Get(R"(/asset/.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_file(req, res); });
  http.Get(R"(/.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.serve_page(req, res); });

  int port = -1;
  if (s.opt.preferred_port != 0 && http.bind_to_port("127.0.0.1", s.opt.preferred_port))
    port = s.opt.preferred_port;
  if (port < 0) port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return fail("127.0.0.1에 웹 서버를 열 수 없습니다");
  s.port = static_cast<uint16_t>(port);
  s.cookie = fmt::format("velmora_session_{}", s.port);
  s.host_ok[0] = fmt::format("127.0.0.1:{}", s.port);
  s.host_ok[1] = fmt::format("localhost:{}", s.port);
  s.origin_ok[0] = "http://" + s.host_ok[0];
  s.origin_ok[1] = "http://" + s.host_ok[1];
  s.listener = std::thread([&s] { s.http.listen_after_bind(); });
  // stop() only reaches a server that already listens.
  for (int i = 0; i < 5000 && !s.http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::unique_ptr<WebServer>(new WebServer(std::move(impl)));
}

uint16_t WebServer::port() const { return impl_->port; }
const std::string& WebServer::token() const { return impl_->token; }
std::string WebServer::origin() const { return impl_->origin_ok[0]; }
std::string WebServer::page_url() const { return fmt::format("{}/#token={}", origin(), impl_->token); }
std::string WebServer::cookie_name() const { return impl_->cookie; }

void WebServer::emit(std::string_view window, std::string_view event, std::string_view payload_json) {
  std::string frame = sse_frame(event, payload_json);
  std::lock_guard lk(impl_->streams_m);
  for (const auto& s : impl_->streams) {
    if (!window.empty() && s->window != window) continue;
    {
      std::lock_guard sl(s->m);
      if (s->queue.size() >= kMaxQueuedEvents) s->closed = true;
      else s->queue.push_back(frame);
    }
    s->cv.notify_all();
  }
}

size_t WebServer::stream_count(std::string_view window) const {
  std::lock_guard lk(impl_->streams_m);
  size_t n = 0;
  for (const auto& s : impl_->streams)
    if (window.empty() || s->window == window) ++n;
  return n;
}

void WebServer::stop() {
  if (!impl_ || impl_->stopping.exchange(true)) return;
  {
    std::lock_guard lk(impl_->streams_m);
    for (const auto& s : impl_->streams) {
      {
        std::lock_guard sl(s->m);
        s->closed = true;
      }
      s->cv.notify_all();
    }
  }
  impl_->http.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

}  // namespace velmora::shell
