#pragma once
// HTTP GET over libcurl for the registry and the downloads: one new client
// per request, redirects followed only to https (and to http only where the
// request itself may use http), failures as the client's message. Also the
// URL reader the callers share.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/result.hpp"

namespace velmora_ui::http {

inline constexpr size_t kMaxRedirects = 10;
inline constexpr long kConnectTimeoutSeconds = 30;
// A body that stalls below one byte a second for this long ends the request.
inline constexpr long kStallSeconds = 60;
inline constexpr const char* kBodyTooLargeFormat = "응답 본문이 상한 {}바이트를 넘었습니다";

struct Url {
  std::string text;    // the parsed, normalised address
  std::string scheme;  // lower-case
  std::string path;    // percent-escapes as written
  bool has_credentials = false;
};

// An absolute URL (surrounding white space dropped, non-ASCII bytes and
// spaces percent-encoded); the reader's message otherwise.
velmora::Result<Url> parse_url(std::string_view text);
// The address without user name, password, query or fragment.
std::string without_credentials(const Url& url);

struct Request {
  std::string url;
  // Whether a redirect may lead to plain http.
  bool allow_http_redirects = false;
};

// The whole body, refused when it grows beyond `max_bytes`.
velmora::Result<std::string> get_body(const Request& request, uint64_t max_bytes);

// Streams the body: `on_chunk` gets each chunk with the declared length (if
// any); its failure ends the transfer with its text.
using ChunkSink = std::function<velmora::Status(std::string_view chunk, std::optional<uint64_t> total)>;
velmora::Status get_stream(const Request& request, const ChunkSink& on_chunk);

// Tests trust their own certificate authority through this file.
void set_extra_ca_file(std::optional<std::string> path);

}  // namespace velmora_ui::http
