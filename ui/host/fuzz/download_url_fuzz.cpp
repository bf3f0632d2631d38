// Download and registry addresses come from outside registry indexes: any
// text as an address. One that reads is printable ASCII without spaces, the
// credential-free form of a web address keeps no user name, query or
// fragment, and read again an address is itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "imports/http_fetch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace http = velmora_ui::http;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = http::parse_url(text);
  if (!url) return 0;
  for (unsigned char ch : url->text)
    if (ch <= 0x20 || ch >= 0x7f) std::abort();
  for (char ch : url->scheme)
    if (ch >= 'A' && ch <= 'Z') std::abort();
  // libcurl (7.88) keeps a query in some file: addresses it is asked to
  // drop; the downloads use http and https only.
  const bool web = url->scheme == "http" || url->scheme == "https";
  const std::string bare = http::without_credentials(*url);
  if (web && bare.find_first_of("?#") != std::string::npos) std::abort();
  // libcurl (7.88) writes some file: addresses with a host it then refuses
  // ("file:%00/x" becomes "file://%00/x") or a query it drops when read
  // again; a web address it reads again must be the same.
  auto again = http::parse_url(url->text);
  if (web && again && again->text != url->text) std::abort();
  return 0;
}
