#include "output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "codec/exchange.hpp"
#include "value_parsers.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"

namespace quarn_cli {

namespace {

constexpr std::string_view kBrokenPipe = "Broken pipe";
constexpr std::string_view kEventWriteFailed = "Failed to write event output: {}";

velmora::Status write_document(std::string_view text, int fd) {
  OutputBuffer out(fd);
  if (auto s = out.write(text); !s) return s;
  if (auto s = out.write("\n"); !s) return s;
  return out.flush();
}

}  // namespace

bool pretty_output_enabled() {
  const char* value = std::getenv(kPrettyVariable.data());
  if (!value || !velmora::utf8::valid(value)) return false;
  return std::string_view(value) != "0";
}

velmora::Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return velmora::fail(velmora::last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

velmora::Status OutputBuffer::write(std::string_view bytes) {
  if (used_ + bytes.size() > kOutputBufferSize) {
    if (auto s = flush(); !s) return s;
    if (bytes.size() >= kOutputBufferSize) return write_all(fd_, bytes);
  }
  std::memcpy(data_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

velmora::Status OutputBuffer::flush() {
  const std::size_t n = used_;
  used_ = 0;
  return write_all(fd_, std::string_view(data_, n));
}

velmora::Status print_data(const velmora::json::Value& data, int fd) {
  const bool pretty = pretty_output_enabled();
  return write_document(velmora::json::write(data, {.pretty = pretty}), fd);
}

void print_error_value(const velmora::json::Value& error, int fd) {
  // Writing a generic value cannot fail, and a standard error that cannot be
  // written to has no one left to tell.
  (void)write_document(velmora::json::write(error, {.pretty = true}), fd);
}

velmora::Status subscribe_and_print(std::string_view event, const quarn_client::QuarnMachClient& client, int fd,
                                    std::optional<quarn_client::ClientError::Kind>* failed_kind) {
  const bool pretty = pretty_output_enabled();
  auto kind = parse_event_kind(event);
  if (!kind) return velmora::fail(std::move(kind.error()));
  auto client_failure = [&](const quarn_client::ClientError& error) {
    if (failed_kind) *failed_kind = error.kind;
    return velmora::fail(error.text());
  };
  auto subscription = client.subscribe(*kind);
  if (!subscription) return client_failure(subscription.error());
  for (;;) {
    auto next = subscription->recv_event();
    if (!next) return client_failure(next.error());
    auto text = event_text(*next, pretty);
    velmora::Status written = text ? write_document(*text, fd) : velmora::Status(velmora::fail(text.error()));
    if (!written) {
      if (written.error().find(kBrokenPipe) != std::string::npos) return {};
      return velmora::fail(fmt::format(fmt::runtime(kEventWriteFailed), written.error()));
    }
  }
}

}  // namespace quarn_cli
