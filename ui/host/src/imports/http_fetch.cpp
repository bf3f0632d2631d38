#include "imports/http_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace velmora_ui::http {

using velmora::fail;

namespace {

std::mutex g_ca_mutex;
std::optional<std::string> g_ca_file;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK) return std::nullopt;
    std::string s = out;
    curl_free(out);
    return s;
  }
};

struct EasyCloser {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Transfer {
  const ChunkSink* sink = nullptr;
  CURL* curl = nullptr;
  std::optional<std::string> sink_error;
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  curl_off_t length = -1;
  std::optional<uint64_t> total;
  if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    total = static_cast<uint64_t>(length);
  auto s = (*t->sink)(std::string_view(data, n), total);
  if (!s) {
    t->sink_error = s.error();
    return 0;
  }
  return n;
}

velmora::Status perform(const Request& request, const ChunkSink& sink) {
  global_init();
  std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
  if (!curl) return fail(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  Transfer t{&sink, c, std::nullopt};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  // A redirect never takes an https request to plain http unless allowed.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.allow_http_redirects ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  std::optional<std::string> ca;
  {
    std::lock_guard lock(g_ca_mutex);
    ca = g_ca_file;
  }
  if (ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca->c_str());
  CURLcode rc = curl_easy_perform(c);
  if (t.sink_error) return fail(*t.sink_error);
  if (rc != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  return {};
}

// Non-ASCII bytes, controls, spaces and the characters an address never
// holds bare, as upper-case percent-escapes (the form browsers send).
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (ch <= 0x20 || ch >= 0x7f || ch == '"' || ch == '<' || ch == '>' || ch == '`' || ch == '{' || ch == '}') {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

}  // namespace

velmora::Result<Url> parse_url(std::string_view text) {
  auto is_space = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  UrlHandle u;
  if (!u.h) return fail(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  std::string input = percent_encode(text);
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(std::string(curl_url_strerror(rc)));
  Url url;
  // libcurl gives the host name back percent-decoded; encoded again, the
  // address stays printable ASCII and reads back as itself.
  url.text = percent_encode(u.get(CURLUPART_URL).value_or(input));
  url.scheme = u.get(CURLUPART_SCHEME).value_or("");
  for (char& ch : url.scheme)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  url.path = u.get(CURLUPART_PATH).value_or("/");
  url.has_credentials = u.get(CURLUPART_USER) || u.get(CURLUPART_PASSWORD) || u.get(CURLUPART_OPTIONS);
  return url;
}

std::string without_credentials(const Url& url) {
  UrlHandle u;
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, url.text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
    curl_url_set(u.h, part, nullptr, 0);
  return u.get(CURLUPART_URL).value_or("");
}

velmora::Result<std::string> get_body(const Request& request, uint64_t max_bytes) {
  std::string body;
  auto s = perform(request, [&](std::string_view chunk, std::optional<uint64_t>) -> velmora::Status {
    if (chunk.size() > max_bytes - body.size()) return fail(fmt::format(kBodyTooLargeFormat, max_bytes));
    body.append(chunk);
    return {};
  });
  if (!s) return fail(s.error());
  return body;
}

velmora::Status get_stream(const Request& request, const ChunkSink& on_chunk) { return perform(request, on_chunk); }

void set_extra_ca_file(std::optional<std::string> path) {
  std::lock_guard lock(g_ca_mutex);
  g_ca_file = std::move(path);
}

}  // namespace velmora_ui::http
