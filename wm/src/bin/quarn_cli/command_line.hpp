#pragma once
// quarn-cli's command-line parser: a tree of commands, each with long options,
// flags, positionals and argument groups, matched in one pass. Every option
// is long (no short forms); a value that begins with "-" is taken for an
// option unless it comes after "--", its option accepts such values, or it
// is a negative number given to an option that takes a value
// ("--amount -0.10"). A positional never starts with "-" before "--".
//
//   Command root = Command("quarn-cli").about("...").version("0.6.2")
//                      .subcommand(Command("query").subcommand(...));
//   auto parsed = parse_command_line(root, {"quarn-cli", "query", "displays"});
//   if (auto* exit = std::get_if<ParseExit>(&parsed)) ...
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn_cli {

// The reason a value is refused, or nothing when it is accepted.
using ValueCheck = std::function<std::optional<std::string>(std::string_view)>;

template <class Parse>
ValueCheck check_with(Parse parse) {
  return [parse](std::string_view text) -> std::optional<std::string> {
    auto v = parse(text);
    if (!v) return std::move(v.error());
    return std::nullopt;
  };
}

struct Arg {
  std::string id;          // the parsed value's key: "window_id"
  std::string long_name;   // "window-id"; empty for a positional
  std::string value_name;  // "WINDOW_ID"; empty for a flag
  std::string help_text;
  bool is_required = false;
  bool is_multiple = false;       // repeatable option, or a trailing positional list
  bool takes_hyphen_values = false;
  std::vector<std::string> possible;  // closed set, matched exactly
  std::optional<std::string> default_text;
  ValueCheck value_check;
  std::vector<std::string> conflicting;  // ids
  std::vector<std::string> required_ids;
  std::vector<std::string> alias_names;  // further long names, shown in help

  static Arg positional(std::string id, std::string value_name);
  static Arg option(std::string id, std::string long_name, std::string value_name);
  static Arg flag(std::string id, std::string long_name);

  Arg& help(std::string text) { return help_text = std::move(text), *this; }
  Arg& required(bool on = true) { return is_required = on, *this; }
  Arg& multiple(bool on = true) { return is_multiple = on, *this; }
  Arg& allow_hyphen_values(bool on = true) { return takes_hyphen_values = on, *this; }
  Arg& possible_values(std::vector<std::string> values) { return possible = std::move(values), *this; }
  Arg& default_value(std::string text) { return default_text = std::move(text), *this; }
  Arg& check(ValueCheck c) { return value_check = std::move(c), *this; }
  Arg& conflicts_with(std::string id) { return conflicting.push_back(std::move(id)), *this; }
  Arg& requires_arg(std::string id) { return required_ids.push_back(std::move(id)), *this; }
  Arg& visible_alias(std::string long_name) { return alias_names.push_back(std::move(long_name)), *this; }

  bool is_positional() const { return long_name.empty(); }
  bool is_flag() const { return !is_positional() && value_name.empty(); }
  // "--space-id <SPACE_ID>", "--follow", "<WINDOW_ID>", "[NAMES]..."
  std::string display() const;
};

// Options of which at most one (or, required, exactly one) may be given.
struct ArgGroup {
  std::string id;
  std::vector<std::string> members;
  bool is_required = false;
};

class Command {
 public:
  explicit Command(std::string name) : name_(std::move(name)) {}
  Command& about(std::string text) { return about_ = std::move(text), *this; }
  Command& long_about(std::string text) { return long_about_ = std::move(text), *this; }
  Command& version(std::string text) { return version_ = std::move(text), *this; }
  Command& arg(Arg a) { return args_.push_back(std::move(a)), *this; }
  Command& group(ArgGroup g) { return groups_.push_back(std::move(g)), *this; }
  Command& subcommand(Command c) { return subcommands_.push_back(std::move(c)), *this; }
  // A group needs a subcommand even while it has none yet.
  Command& group_of_subcommands() { return is_group_ = true, *this; }
  bool is_group() const { return is_group_ || !subcommands_.empty(); }

  const std::string& name() const { return name_; }
  const std::string& about_text() const { return about_; }
  const std::string& long_about_text() const { return long_about_; }
  const std::string& version_text() const { return version_; }
  const std::vector<Arg>& args() const { return args_; }
  const std::vector<ArgGroup>& groups() const { return groups_; }
  const std::vector<Command>& subcommands() const { return subcommands_; }
  const Command* find_subcommand(std::string_view name) const;
  const Arg* find_arg(std::string_view id) const;

 private:
  std::string name_, about_, long_about_, version_;
  std::vector<Arg> args_;
  std::vector<ArgGroup> groups_;
  std::vector<Command> subcommands_;
  bool is_group_ = false;
};

// What a successful parse found: the chain of subcommands and every value by
// its argument's id (flags hold "true"; defaults are filled in).
struct ParsedCommand {
  std::vector<std::string> path;
  std::map<std::string, std::vector<std::string>, std::less<>> values;

  bool is(std::initializer_list<std::string_view> names) const;
  bool has(std::string_view id) const { return values.contains(id); }
  std::optional<std::string> get(std::string_view id) const;
  std::vector<std::string> get_all(std::string_view id) const;
};

// The parser's own end of a run: help, version or a usage error, with the
// text for each stream and the exit status (0 or 2).
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
};

std::variant<ParsedCommand, ParseExit> parse_command_line(const Command& root, const std::vector<std::string>& argv);

// The help text of the command reached by `path` (for tests and for groups).
std::string help_text(const Command& root, std::string_view bin_name, const std::vector<std::string>& path);

}  // namespace quarn_cli
