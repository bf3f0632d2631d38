#pragma once
// What quarn-cli prints: a reply's data on standard output, a refusal's error
// value on standard error, and the events of a subscription one document at
// a time, each written through an 8 KiB buffer and flushed at once.
#include <cstddef>
#include <optional>
#include <string_view>

#include "quarn_client/client.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace quarn_cli {

inline constexpr std::string_view kPrettyVariable = "QUARN_CLI_PRETTY";
inline constexpr std::size_t kOutputBufferSize = 8192;

// True when QUARN_CLI_PRETTY is set, valid UTF-8 and not exactly "0" (an
// empty value counts as set). Read at every call.
bool pretty_output_enabled();

// Every byte to the descriptor, or the operating system's text.
velmora::Status write_all(int fd, std::string_view bytes);

// A buffer over a descriptor that passes full blocks on as it fills.
class OutputBuffer {
 public:
  explicit OutputBuffer(int fd) : fd_(fd) {}
  // The operating system's text when a write fails.
  velmora::Status write(std::string_view bytes);
  velmora::Status flush();

 private:
  int fd_;
  std::size_t used_ = 0;
  char data_[kOutputBufferSize];
};

// The data, pretty or compact, and a line feed; the failure's text otherwise.
velmora::Status print_data(const velmora::json::Value& data, int fd = 1);

// Always pretty, then a line feed; never fails.
void print_error_value(const velmora::json::Value& error, int fd = 2);

// Parses the event name, subscribes and prints every event until something
// fails. A write failure whose text holds "Broken pipe" is a normal end;
// every other failure is returned as its text; one of the Mach client's
// also leaves its kind in `failed_kind` (the window manager's end included).
velmora::Status subscribe_and_print(std::string_view event, const quarn_client::QuarnMachClient& client,
                                    int fd = 1,
                                    std::optional<quarn_client::ClientError::Kind>* failed_kind = nullptr);

}  // namespace quarn_cli
