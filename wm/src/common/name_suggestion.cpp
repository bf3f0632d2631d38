// The hint under a configuration reading error that names something unknown:
// the nearest known name, or the replacement of a retired command name.
#include <unicode/unistr.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.hpp"
#include "quarn_protocol/wm_command.hpp"

namespace quarn_wm::config {
namespace {

struct Retired {
  std::string_view name, replacement;
};
constexpr Retired kRetired[] = {
    {"stack_windows", "toggle_stack"},
    {"unstack_windows", "toggle_stack"},
    {"toggle_tile_orientation", "toggle_orientation"},
};

const Retired* retired(std::string_view lower_name) {
  for (const Retired& r : kRetired)
    if (r.name == lower_name) return &r;
  return nullptr;
}

std::u32string lower_code_points(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower();
  std::u32string out;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    out += static_cast<char32_t>(c);
    i += U16_LENGTH(c);
  }
  return out;
}

std::string to_utf8(const std::u32string& s) {
  icu::UnicodeString u;
  for (char32_t c : s) u.append(static_cast<UChar32>(c));
  std::string out;
  u.toUTF8String(out);
  return out;
}

size_t levenshtein(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Every `quoted` word of the text, in order.
std::vector<std::string_view> backquoted(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (true) {
    const size_t open = text.find('`', at);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('`', open + 1);
    if (close == std::string_view::npos) break;
    words.push_back(text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return words;
}

// The message with a hint for `name`: the nearest of `candidates` when near
// enough (with its replacement if it is retired), else the replacement of
// `name` itself if it is retired; unchanged without one.
std::string with_suggestion(const std::string& message, std::string_view name,
                            const std::vector<std::string_view>& candidates) {
  const std::u32string lower_name = lower_code_points(name);
  // The first candidate nearest to the name wins.
  std::string_view best;
  size_t best_distance = 0;
  for (std::string_view candidate : candidates) {
    const size_t distance = levenshtein(lower_name, lower_code_points(candidate));
    if (best.data() == nullptr || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  if (best.data() != nullptr && best_distance <= std::max<size_t>(3, best.size() / 2)) {
    const std::string shown(best);
    if (const Retired* r = retired(to_utf8(lower_code_points(best))))
      return message + "\nDid you mean `" + shown + "`? Note: `" + shown + "` is deprecated; use `" +
             std::string(r->replacement) + "` instead.";
    return message + "\nDid you mean `" + shown + "`?";
  }
  if (const Retired* r = retired(to_utf8(lower_name))) return message + "\nDid you mean `" + std::string(r->replacement) + "`?";
  return message;
}

// The `words` but `name`, once each, in order.
std::vector<std::string_view> candidates_besides(const std::vector<std::string_view>& words, std::string_view name) {
  std::vector<std::string_view> candidates;
  for (std::string_view w : words)
    if (w != name && std::find(candidates.begin(), candidates.end(), w) == candidates.end()) candidates.push_back(w);
  return candidates;
}

}  // namespace

std::string with_listed_name_suggestion(std::string message) {
  const size_t at = message.find("unknown ");
  if (at == std::string::npos) return message;
  const std::vector<std::string_view> words = backquoted(std::string_view(message).substr(at));
  if (words.empty()) return message;
  return with_suggestion(message, words[0], candidates_besides(words, words[0]));
}

std::string with_name_suggestion(std::string message) {
  constexpr std::string_view kUnknownVariant = "unknown variant `";
  std::string_view text = message;
  std::string_view name;
  std::vector<std::string_view> candidates;
  if (const size_t at = text.find(kUnknownVariant); at != std::string_view::npos) {
    const size_t begin = at + kUnknownVariant.size();
    const size_t end = text.find('`', begin);
    if (end == std::string_view::npos) return message;
    name = text.substr(begin, end - begin);
    candidates = candidates_besides(backquoted(text), name);
  } else if (const size_t at = text.find("unknown"); at != std::string_view::npos) {
    const size_t begin = text.find('`', at);
    const size_t end = begin == std::string_view::npos ? begin : text.find('`', begin + 1);
    if (end == std::string_view::npos) return message;
    name = text.substr(begin + 1, end - begin - 1);
  } else {
    return message;
  }
  // When the message lists no names of its own, the window-manager
  // commands' names; the refused name itself is no suggestion.
  if (candidates.empty())
    for (std::string_view c : quarn_protocol::WmCmd::names)
      if (c != name) candidates.push_back(c);

  return with_suggestion(message, name, candidates);
}

}  // namespace quarn_wm::config
