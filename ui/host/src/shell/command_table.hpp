#pragma once
// velmora_ui's command table: the shell's one command handler. Each of the
// 58 names reads its arguments by key (in table order, the first failure
// answered as the argument error) and runs its operation directly on the
// delivering thread or as a task on the blocking pool.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"
#include "platform/shell_args.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::commands {

namespace shell = velmora::shell;
namespace json = velmora::json;

// Commands whose module is not part of this build yet say so; none pretends
// to succeed.
inline constexpr const char* kNotAvailableFormat = "아직 사용할 수 없는 기능입니다: {}";
inline constexpr const char* kJsonErrorPrefix = "JSON error: ";
// A task that failed instead of answering.
inline constexpr const char* kTaskPanickedFormat = "task {} panicked";
inline constexpr const char* kTaskPanickedWithFormat = "task {} panicked with message \"{}\"";
inline constexpr const char* kBridgeStateMissingFormat = "state not managed for command `{}`: PlexaState";

enum class Way { direct, task };

// One call as a row sees it: the arguments, read one key at a time; the
// first failure answers the call, and later reads give empty values.
class Call {
 public:
  Call(shell::App& app, shell::InvokeCall& call);
  shell::App& app() { return app_; }
  const std::string& name() const { return name_; }
  const shell::Responder& responder() const { return responder_; }
  explicit operator bool() const { return !failed_; }

  std::string text(std::string_view key) { return get<std::string>(key); }
  bool boolean(std::string_view key) { return get<bool>(key); }
  double number(std::string_view key) { return get<double>(key); }
  uint32_t u32(std::string_view key) { return get<uint32_t>(key); }
  std::optional<std::string> opt_text(std::string_view key) { return get<std::optional<std::string>>(key); }
  std::optional<double> opt_number(std::string_view key) { return get<std::optional<double>>(key); }
  std::optional<uint32_t> opt_u32(std::string_view key) { return get<std::optional<uint32_t>>(key); }
  std::optional<std::vector<std::string>> opt_texts(std::string_view key) {
    return get<std::optional<std::vector<std::string>>>(key);
  }
  json::Value any(std::string_view key) { return get<json::Value>(key); }
  // Any type the argument reader knows (described records, maps, lists).
  template <class T>
  T value(std::string_view key) {
    return get<T>(key);
  }
  // A record of another module ("struct BarSettings"), or an object of JSON values.
  json::Value record(std::string_view key, std::string_view expecting);
  std::string enumeration(std::string_view key, std::initializer_list<std::string_view> names);

  void ok_json(std::string json);
  void error_text(std::string_view text);
  // The value as compact JSON, or the error text unchanged.
  template <class T>
  void answer(const velmora::Result<T>& r) {
    if (!r) return error_text(r.error());
    auto text = velmora::serde::to_json_text(*r);
    if (!text) return error_text(kJsonErrorPrefix + text.error());
    ok_json(std::move(*text));
  }
  // null, or the error text unchanged.
  void answer(const velmora::Status& st);
  // The answer of a command whose module is still to come.
  void not_available();

 private:
  template <class T>
  T get(std::string_view key) {
    if (failed_) return T{};
    auto r = args_ ? args_->get<T>(key) : velmora::Result<T>(velmora::fail(args_.error()));
    if (!r) {
      fail(r.error());
      return T{};
    }
    return std::move(*r);
  }
  void fail(const std::string& error);

  shell::App& app_;
  std::string name_;
  shell::Responder responder_;
  velmora::Result<shell::Args> args_;
  bool failed_ = false;
};

struct Row {
  std::string_view name;
  Way way;
  void (*run)(Call&);
};

const std::vector<Row>& table();
const Row* find(std::string_view name);

// The command handler: false for a name that is not in the table.
bool handle(shell::App& app, shell::InvokeCall& call);

}  // namespace velmora_ui::commands
