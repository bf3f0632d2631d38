#include <charconv>

#include "text_escape.hpp"
#include "unicode_tables.hpp"
#include "velmora/number_text.hpp"
#include "velmora/ron.hpp"

namespace velmora::ron {
namespace {

constexpr std::string_view kReservedNames[] = {"true",   "false",  "Some",   "None",   "inf",
                                               "NaN",    "inff32", "inff64", "NaNf32", "NaNf64"};

std::string quoted(std::string_view name) { return "`" + shown_name(name) + "`"; }

}  // namespace

bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::string_view r : kReservedNames)
    if (name == r) return false;
  size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    const char32_t c = text_escape::next_char(name, &i);
    if (first ? !unicode_tables::name_start(c) : !unicode_tables::name_continue(c)) return false;
    first = false;
  }
  return true;
}

std::string shown_name(std::string_view name) {
  if (plain_name(name)) return std::string(name);
  return "r#" + std::string(name);
}

std::string alternatives(const std::vector<std::string_view>& names) {
  if (names.empty()) return "there is no alternative";
  if (names.size() == 1) return "expected " + quoted(names[0]) + " instead";
  if (names.size() == 2) return "expected either " + quoted(names[0]) + " or " + quoted(names[1]) + " instead";
  std::string out = "expected one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    if (i + 1 == names.size()) out += "or ";
    out += quoted(names[i]);
  }
  return out + " instead";
}

std::string missing_field_text(std::string_view field, std::string_view record) {
  std::string out = "Unexpected missing field named " + quoted(field);
  if (!record.empty()) out += " in " + quoted(record);
  return out;
}

std::string duplicate_field_text(std::string_view field, std::string_view record) {
  std::string out = "Unexpected duplicate field named " + quoted(field);
  if (!record.empty()) out += " in " + quoted(record);
  return out;
}

std::string unknown_field_text(std::string_view field, std::string_view record,
                               const std::vector<std::string_view>& allowed) {
  return "Unexpected field named " + quoted(field) + " in " + quoted(record) + ", " + alternatives(allowed);
}

std::string unknown_variant_text(std::string_view name, std::string_view enumeration,
                                 const std::vector<std::string_view>& allowed) {
  return "Unexpected variant named " + quoted(name) + " in enum " + quoted(enumeration) + ", " +
         alternatives(allowed);
}

std::string expected_struct_text(std::string_view record) {
  return "Expected opening `(` for struct " + quoted(record);
}

std::string struct_name_text(std::string_view record, std::string_view found) {
  return "Expected struct " + quoted(record) + " but found " + quoted(found);
}

std::string explicit_struct_name_text(std::string_view record) {
  return "Expected the explicit struct name " + quoted(record) + ", but none was found";
}

std::string wrong_length_text(std::string_view expected, size_t found) {
  std::string n = found == 0 ? "zero elements" : found == 1 ? "one element" : std::to_string(found) + " elements";
  return "Expected " + std::string(expected) + " but found " + n + " instead";
}

std::string type_error_text(std::string_view expected, std::string_view found) {
  return "Expected " + std::string(expected) + " but found " + std::string(found) + " instead";
}

// ---- Writer ----

bool Writer::open(char open, char close) {
  if (static_cast<int>(stack_.size()) >= max_depth_) return fail(kDepthText);
  out_ += open;
  stack_.push_back(Level{close, true});
  return true;
}

bool Writer::open_some() {
  if (static_cast<int>(stack_.size()) >= max_depth_) return fail(kDepthText);
  out_ += "Some";
  return open('(', ')');
}

bool Writer::open_variant(std::string_view n) {
  if (static_cast<int>(stack_.size()) >= max_depth_) return fail(kDepthText);
  name(n);
  return open('(', ')');
}

void Writer::element() {
  if (stack_.empty()) return;
  if (!stack_.back().first) out_ += ',';
  stack_.back().first = false;
}

void Writer::field(std::string_view n) {
  element();
  name(n);
  out_ += ':';
}

void Writer::close() {
  if (stack_.empty()) return;
  out_ += stack_.back().close;
  stack_.pop_back();
}

void Writer::append_signed(int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
}

void Writer::append_unsigned(uint64_t u) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
}

void Writer::float64(double d) { number_text::append_shortest(out_, d, number_text::FloatStyle::kPositional); }
void Writer::float32(float f) { number_text::append_shortest(out_, f, number_text::FloatStyle::kPositional); }

void Writer::string(std::string_view s) {
  out_ += '"';
  text_escape::append_quoted_body(out_, s, true);
  out_ += '"';
}

void Writer::name(std::string_view n) {
  if (!plain_name(n)) out_ += "r#";
  out_ += n;
}

}  // namespace velmora::ron
