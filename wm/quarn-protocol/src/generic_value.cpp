#include "quarn_protocol/generic_value.hpp"

#include <algorithm>

#include "decode_support.hpp"

namespace quarn_protocol {

namespace {

using velmora::json::Member;
using velmora::json::Object;
using velmora::json::Value;

constexpr std::string_view kTrailingCharacters = "trailing characters";

}  // namespace

std::expected<Value, velmora::json::ParseError> parse_buffered_json(std::string_view text, std::size_t* end) {
  velmora::json::ParseOptions options;
  options.duplicates = velmora::json::DuplicateKeys::kKeepAll;
  // The reader counts levels, the budget counts what is left after one.
  options.max_depth = kNestingBudget - 1;
  *end = 0;
  return velmora::json::parse_prefix(text, end, options);
}

Value json_value_from_buffered(Value buffered) {
  if (buffered.is_array()) {
    for (Value& item : buffered.as_array()) item = json_value_from_buffered(std::move(item));
  } else if (buffered.is_object()) {
    auto& members = buffered.as_object().members();
    // Stable: of equal keys the later member comes last, and is the one kept.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    std::vector<Member> kept;
    kept.reserve(members.size());
    for (Member& m : members) {
      m.value = json_value_from_buffered(std::move(m.value));
      m.key_end = 0;
      if (!kept.empty() && kept.back().key == m.key)
        kept.back() = std::move(m);
      else
        kept.push_back(std::move(m));
    }
    members = std::move(kept);
  }
  buffered.set_source(0, 0);
  return buffered;
}

void insert_entry(Object& object, std::string key, Value value) {
  auto& members = object.members();
  auto at = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, const std::string& k) { return m.key < k; });
  if (at != members.end() && at->key == key) {
    at->value = std::move(value);
    return;
  }
  members.insert(at, Member{std::move(key), std::move(value), 0});
}

velmora::Status only_whitespace_after(std::string_view text, std::size_t offset) {
  while (offset < text.size() &&
         (text[offset] == ' ' || text[offset] == '\t' || text[offset] == '\n' || text[offset] == '\r'))
    ++offset;
  if (offset == text.size()) return {};
  return velmora::fail(detail::positioned(text, kTrailingCharacters, offset + 1));
}

}  // namespace quarn_protocol
