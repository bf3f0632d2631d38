// Reads outside bytes the way clients read the window manager's messages: as
// an answer (its envelope, then the query records a client takes from it) and
// as a subscription event. Whatever reads must write and read back as itself;
// a refusal must say why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quarn_protocol/events.hpp"
#include "quarn_protocol/response.hpp"
#include "velmora/serde.hpp"

namespace {

template <class T>
void read_as_record(const velmora::json::Value& data) {
  auto record = velmora::serde::from_json_value<T>(data);
  if (!record) {
    if (record.error().text().empty()) std::abort();
    return;
  }
  // Values read from JSON text are finite, so every one has a JSON form.
  auto value = velmora::serde::to_json_value(*record);
  if (!value) std::abort();
  auto again = velmora::serde::from_json_value<T>(*value);
  if (!again || !(*again == *record)) std::abort();
}

void read_answer(std::string_view text) {
  using namespace quarn_protocol;
  auto response = read_response(text);
  if (!response) {
    if (response.error().empty()) std::abort();
    return;
  }
  auto again = read_response(write_response(*response));
  if (!again || !(*again == *response)) std::abort();
  if (const auto* error = std::get_if<QuarnResponse::Error>(&response->value)) {
    (void)error_message(*error);
    return;
  }
  const auto& data = std::get<QuarnResponse::Success>(response->value).data;
  read_as_record<std::vector<WorkspaceData>>(data);
  read_as_record<std::vector<WindowData>>(data);
  read_as_record<std::vector<DisplayData>>(data);
  read_as_record<std::vector<ApplicationData>>(data);
  read_as_record<std::vector<WorkspaceLayoutData>>(data);
  read_as_record<WindowData>(data);
  read_as_record<LayoutStateData>(data);
}

void read_subscription_event(std::string_view text) {
  using namespace quarn_protocol;
  auto event = read_event(text);
  if (!event) {
    if (event.error().empty()) std::abort();
    return;
  }
  auto written = write_event(*event);
  if (!written) std::abort();
  auto again = read_event(*written);
  if (!again || !(*again == *event)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read_answer(text);
  read_subscription_event(text);
  return 0;
}
