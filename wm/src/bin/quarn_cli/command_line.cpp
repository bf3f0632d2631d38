#include "command_line.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "value_kinds.hpp"
#include "velmora/edit_distance.hpp"

namespace quarn_cli {

namespace {

constexpr std::string_view kHelpName = "help";
constexpr std::string_view kHelpAbout = "Print help";
constexpr std::string_view kVersionAbout = "Print version";
constexpr std::string_view kFooter = "For more information, try '--help'.";

constexpr std::string_view kUnrecognizedSubcommand = "the subcommand '{}' wasn't recognized";
constexpr std::string_view kMissingRequired = "the following required argument was not provided: {}";
constexpr std::string_view kUnexpectedArgument = "unexpected argument '{}' found";
constexpr std::string_view kUnexpectedValue = "unexpected value '{}' for '{}' found; no more were expected";
constexpr std::string_view kValueRequired = "a value is required for '{}' but none was supplied";
constexpr std::string_view kUsedTwice = "the argument '{}' cannot be used multiple times";
constexpr std::string_view kConflict = "the argument '{}' cannot be used with '{}'";
constexpr std::string_view kInvalidValue = "invalid value '{}' for '{}': {}";
constexpr std::string_view kNotPossible = "invalid value '{}' for '{}'\n  [possible values: {}]";
constexpr std::string_view kSimilarValue = "\n\n  tip: a similar value exists: '{}'";

bool looks_like_option(std::string_view token) { return token.size() > 1 && token.front() == '-'; }

// "-0.10", "-5", "-1e-2", "-inf": no option is spelt so, so after an option
// that wants a value such a token is that value.
bool is_negative_number(std::string_view token) {
  return token.size() > 1 && token.front() == '-' && token[1] != '-' && parse_float_kind(token).has_value();
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Letters compared without their case.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  return velmora::edit_distance(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The closest possible value when one is close enough to be a likely typo.
std::optional<std::string> similar_value(std::string_view text, const std::vector<std::string>& values) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const auto& v : values) {
    const std::size_t d = edit_distance(text, v);
    if (d <= std::max<std::size_t>(1, v.size() / 3) && (!best || d < best_distance)) {
      best = v;
      best_distance = d;
    }
  }
  return best;
}

std::string bin_name_of(const Command& root, const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return root.name();
  const auto& first = argv.front();
  const auto slash = first.rfind('/');
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

const Command& command_at(const Command& root, const std::vector<std::string>& path) {
  const Command* c = &root;
  for (const auto& name : path)
    if (const Command* next = c->find_subcommand(name)) c = next;
  return *c;
}

bool in_required_group(const Command& c, const Arg& a) {
  for (const auto& g : c.groups())
    if (g.is_required && std::ranges::find(g.members, a.id) != g.members.end()) return true;
  return false;
}

std::string group_display(const Command& c, const ArgGroup& g) {
  std::vector<std::string> parts;
  for (const auto& id : g.members)
    if (const Arg* a = c.find_arg(id)) parts.push_back(a->is_positional() ? a->value_name : a->display());
  return "<" + join(parts, "|") + ">";
}

std::string usage_tail(const Command& c) {
  std::string tail;
  if (c.is_group()) return " <COMMAND>";
  bool optional_options = false;
  for (const auto& a : c.args())
    if (!a.is_positional() && !a.is_required && !in_required_group(c, a)) optional_options = true;
  if (optional_options) tail += " [OPTIONS]";
  for (const auto& a : c.args())
    if (!a.is_positional() && a.is_required) tail += " " + a.display();
  for (const auto& g : c.groups())
    if (g.is_required) tail += " " + group_display(c, g);
  for (const auto& a : c.args())
    if (a.is_positional() && !in_required_group(c, a)) tail += " " + a.display();
  return tail;
}

std::string arg_help(const Arg& a) {
  std::string text = a.help_text;
  auto add = [&](const std::string& part) {
    if (!text.empty()) text += ' ';
    text += part;
  };
  if (!a.alias_names.empty()) {
    std::vector<std::string> names;
    for (const auto& n : a.alias_names) names.push_back("--" + n);
    add("[aliases: " + join(names, ", ") + "]");
  }
  if (a.default_text) add("[default: " + *a.default_text + "]");
  if (!a.possible.empty()) add("[possible values: " + join(a.possible, ", ") + "]");
  return text;
}

void append_section(std::string& out, std::string_view title,
                    const std::vector<std::pair<std::string, std::string>>& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const auto& [left, right] : rows) width = std::max(width, left.size());
  out += fmt::format("\n{}:\n", title);
  for (const auto& [left, right] : rows) {
    if (right.empty()) out += fmt::format("  {}\n", left);
    else out += fmt::format("  {:<{}}  {}\n", left, width, right);
  }
}

std::string render_help(const Command& root, std::string_view bin, const std::vector<std::string>& path) {
  const Command& c = command_at(root, path);
  std::string out;
  const std::string& about = c.long_about_text().empty() ? c.about_text() : c.long_about_text();
  if (!about.empty()) out += about + "\n\n";
  std::string usage = fmt::format("Usage: {}", bin);
  for (const auto& p : path) usage += " " + p;
  out += usage + usage_tail(c) + "\n";

  std::vector<std::pair<std::string, std::string>> commands, positionals, options;
  for (const auto& sub : c.subcommands()) commands.emplace_back(sub.name(), sub.about_text());
  for (const auto& a : c.args()) (a.is_positional() ? positionals : options).emplace_back(a.display(), arg_help(a));
  options.emplace_back("--help", std::string(kHelpAbout));
  if (!c.version_text().empty()) options.emplace_back("--version", std::string(kVersionAbout));
  append_section(out, "Commands", commands);
  append_section(out, "Arguments", positionals);
  append_section(out, "Options", options);
  return out;
}

ParseExit usage_error(std::string_view bin, const std::string& message) {
  return ParseExit{2, {}, fmt::format("error: {}\n\nUsage: {} <COMMAND>\n\n{}\n", message, bin, kFooter)};
}

// The matching of one command's own arguments.
class LeafParser {
 public:
  LeafParser(const Command& c, ParsedCommand& out) : c_(c), out_(out) {
    for (const auto& a : c.args())
      if (a.is_positional()) positionals_.push_back(&a);
  }

  // A message for a usage error, or nothing.
  std::optional<std::string> take(const Arg& a, std::string_view value) {
    if (!a.is_multiple && out_.values.contains(a.id)) return fmt::format(fmt::runtime(kUsedTwice), a.display());
    if (!a.possible.empty() && std::ranges::find(a.possible, value) == a.possible.end()) {
      std::string message =
          fmt::format(fmt::runtime(kNotPossible), value, a.display(), join(a.possible, ", "));
      if (auto tip = similar_value(value, a.possible)) message += fmt::format(fmt::runtime(kSimilarValue), *tip);
      return message;
    }
    if (a.value_check)
      if (auto reason = a.value_check(value))
        return fmt::format(fmt::runtime(kInvalidValue), value, a.display(), *reason);
    if (!out_.values.contains(a.id)) seen_.push_back(a.id);
    out_.values[a.id].emplace_back(value);
    return std::nullopt;
  }

  std::optional<std::string> positional(std::string_view token) {
    if (next_positional_ >= positionals_.size()) {
      if (!positionals_.empty() && positionals_.back()->is_multiple) return take(*positionals_.back(), token);
      return fmt::format(fmt::runtime(kUnexpectedArgument), token);
    }
    const Arg& a = *positionals_[next_positional_];
    if (!a.is_multiple) ++next_positional_;
    return take(a, token);
  }

  const Arg* find_long(std::string_view name) const {
    for (const auto& a : c_.args()) {
      if (a.is_positional()) continue;
      if (a.long_name == name || std::ranges::find(a.alias_names, name) != a.alias_names.end()) return &a;
    }
    return nullptr;
  }

  // Conflicts, requirements and defaults once every token is in.
  std::optional<std::string> finish() {
    for (const auto& g : c_.groups()) {
      std::vector<const Arg*> present;
      for (const auto& id : seen_)
        if (std::ranges::find(g.members, id) != g.members.end()) present.push_back(c_.find_arg(id));
      if (present.size() > 1) return fmt::format(fmt::runtime(kConflict), present[0]->display(), present[1]->display());
    }
    for (const auto& id : seen_) {
      const Arg* a = c_.find_arg(id);
      for (const auto& other : a->conflicting)
        if (out_.values.contains(other))
          return fmt::format(fmt::runtime(kConflict), a->display(), c_.find_arg(other)->display());
    }
    for (const auto& id : seen_) {
      const Arg* a = c_.find_arg(id);
      for (const auto& needed : a->required_ids)
        if (!out_.values.contains(needed))
          return fmt::format(fmt::runtime(kMissingRequired), c_.find_arg(needed)->display());
    }
    for (const auto& a : c_.args())
      if (a.is_required && !out_.values.contains(a.id)) return fmt::format(fmt::runtime(kMissingRequired), a.display());
    for (const auto& g : c_.groups()) {
      if (!g.is_required) continue;
      const bool any = std::ranges::any_of(g.members, [&](const std::string& id) { return out_.values.contains(id); });
      if (!any) return fmt::format(fmt::runtime(kMissingRequired), group_display(c_, g));
    }
    for (const auto& a : c_.args())
      if (a.default_text && !out_.values.contains(a.id)) out_.values[a.id].push_back(*a.default_text);
    return std::nullopt;
  }

 private:
  const Command& c_;
  ParsedCommand& out_;
  std::vector<const Arg*> positionals_;
  std::size_t next_positional_ = 0;
  std::vector<std::string> seen_;  // ids in the order they first appeared
};

}  // namespace

Arg Arg::positional(std::string id, std::string value_name) {
  Arg a;
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  return a;
}

Arg Arg::option(std::string id, std::string long_name, std::string value_name) {
  Arg a;
  a.id = std::move(id);
  a.long_name = std::move(long_name);
  a.value_name = std::move(value_name);
  return a;
}

Arg Arg::flag(std::string id, std::string long_name) {
  Arg a;
  a.id = std::move(id);
  a.long_name = std::move(long_name);
  return a;
}

std::string Arg::display() const {
  if (!is_positional()) return is_flag() ? "--" + long_name : fmt::format("--{} <{}>", long_name, value_name);
  std::string d = is_required ? "<" + value_name + ">" : "[" + value_name + "]";
  return is_multiple ? d + "..." : d;
}

const Command* Command::find_subcommand(std::string_view name) const {
  for (const auto& c : subcommands_)
    if (c.name() == name) return &c;
  return nullptr;
}

const Arg* Command::find_arg(std::string_view id) const {
  for (const auto& a : args_)
    if (a.id == id) return &a;
  return nullptr;
}

bool ParsedCommand::is(std::initializer_list<std::string_view> names) const {
  return std::ranges::equal(path, names);
}

std::optional<std::string> ParsedCommand::get(std::string_view id) const {
  auto it = values.find(id);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> ParsedCommand::get_all(std::string_view id) const {
  auto it = values.find(id);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

std::string help_text(const Command& root, std::string_view bin_name, const std::vector<std::string>& path) {
  return render_help(root, bin_name, path);
}

std::variant<ParsedCommand, ParseExit> parse_command_line(const Command& root, const std::vector<std::string>& argv) {
  const std::string bin = bin_name_of(root, argv);
  ParsedCommand parsed;
  if (argv.size() <= 1) return ParseExit{2, {}, render_help(root, bin, {})};

  const Command* c = &root;
  std::size_t i = 1;
  // Down the tree: every command with subcommands needs one.
  while (c->is_group()) {
    if (i >= argv.size()) return ParseExit{2, {}, render_help(root, bin, parsed.path)};
    const std::string& token = argv[i];
    if (token == "--help") return ParseExit{0, render_help(root, bin, parsed.path), {}};
    if (token == "--version" && !c->version_text().empty())
      return ParseExit{0, fmt::format("{} {}\n", root.name(), c->version_text()), {}};
    if (looks_like_option(token)) return usage_error(bin, fmt::format(fmt::runtime(kUnexpectedArgument), token));
    const Command* next = c->find_subcommand(token);
    if (!next) return usage_error(bin, fmt::format(fmt::runtime(kUnrecognizedSubcommand), token));
    parsed.path.push_back(token);
    c = next;
    ++i;
  }

  LeafParser leaf(*c, parsed);
  bool only_positionals = false;
  for (; i < argv.size(); ++i) {
    const std::string& token = argv[i];
    std::optional<std::string> failure;
    if (only_positionals || !looks_like_option(token)) {
      failure = leaf.positional(token);
    } else if (token == "--") {
      only_positionals = true;
    } else if (token.starts_with("--")) {
      const auto eq = token.find('=');
      const std::string name = token.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const std::optional<std::string> inline_value =
          eq == std::string::npos ? std::nullopt : std::optional<std::string>(token.substr(eq + 1));
      if (name == kHelpName && !inline_value) return ParseExit{0, render_help(root, bin, parsed.path), {}};
      const Arg* a = leaf.find_long(name);
      if (!a) {
        failure = fmt::format(fmt::runtime(kUnexpectedArgument), eq == std::string::npos ? token : token.substr(0, eq));
      } else if (a->is_flag()) {
        failure = inline_value ? fmt::format(fmt::runtime(kUnexpectedValue), *inline_value, a->display())
                               : leaf.take(*a, "true");
      } else if (inline_value) {
        failure = leaf.take(*a, *inline_value);
      } else if (i + 1 < argv.size() && (a->takes_hyphen_values || !looks_like_option(argv[i + 1]) ||
                                          is_negative_number(argv[i + 1]))) {
        failure = leaf.take(*a, argv[++i]);
      } else {
        failure = fmt::format(fmt::runtime(kValueRequired), a->display());
      }
    } else {
      failure = fmt::format(fmt::runtime(kUnexpectedArgument), token);
    }
    if (failure) return usage_error(bin, *failure);
  }
  if (auto failure = leaf.finish()) return usage_error(bin, *failure);
  return parsed;
}

}  // namespace quarn_cli
