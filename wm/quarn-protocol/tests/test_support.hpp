#pragma once
// Small helpers shared by the protocol tests: decode a value given as JSON or
// TOML text, build a key binding's command, and check every written form of a
// value at once.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/serde_codecs.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "velmora/json.hpp"
#include "velmora/toml.hpp"

namespace quarn_protocol::testing {

// Decodes from a parsed JSON value (the form the IPC and the configuration
// service use); the text itself must be well-formed.
template <class T>
velmora::Result<T> from_json(std::string_view text) {
  auto v = velmora::json::parse(text);
  if (!v) {
    ADD_FAILURE() << "test input is not JSON: " << text << ": " << v.error().text();
    return velmora::fail("bad test input");
  }
  return from_value<T>(*v);
}

// The TOML value written after `v = `, read as the configuration reads it.
inline velmora::json::Value toml_value(std::string_view value_text) {
  auto doc = velmora::toml::parse("v = " + std::string(value_text) + "\n");
  if (!doc) {
    ADD_FAILURE() << "test input is not TOML: " << value_text << ": " << doc.error().text();
    return {};
  }
  return *doc->find("v");
}

// Decodes such a value as a key binding's value.
template <class T>
velmora::Result<T> from_toml_text(std::string_view value_text) {
  return from_value<T>(toml_value(value_text));
}

// A key binding's command of each family.
inline WmCommand wm(WmCmd w) { return WmCommand{std::move(w)}; }
inline WmCommand layout(LayoutCommand l) { return WmCommand{Command{std::move(l)}}; }
inline WmCommand reactor(ReactorCommand r) { return WmCommand{Command{std::move(r)}}; }
inline WmCommand floating(ToggleWindowFloatingOptions o) {
  return WmCommand{ConfiguredLayoutCommand{ConfiguredLayoutCommand::ToggleWindowFloating{o}}};
}

// A value and its text in each written form. A null `toml` is a value TOML
// cannot write (it cannot say "none" there; such a binding never exists); an
// empty `debug` is a debug text left unchecked.
template <class T>
struct WrittenForms {
  T value;
  const char* json;
  const char* ron;
  const char* toml;
  const char* debug;
};

template <class T>
void expect_written_forms(const WrittenForms<T>& c) {
  EXPECT_EQ(to_json_text(c.value), c.json);
  EXPECT_EQ(to_ron(c.value), c.ron);
  if (c.toml)
    EXPECT_EQ(to_toml(c.value), c.toml);
  else
    EXPECT_EQ(to_toml(c.value).error(), "an error occurred when writing a value");
  if (*c.debug) {
    EXPECT_EQ(debug_string(c.value), c.debug);
  }
}

// Every written form must read back as the same value; RON where the files
// that hold the type are read back (elsewhere RON is checked by its text).
template <class T>
void expect_round_trips(const T& value) {
  const std::string what = debug_string(value);
  auto compact = to_json_text(value);
  ASSERT_TRUE(compact) << what;
  auto pretty = to_json_text(value, true);
  ASSERT_TRUE(pretty) << what;
  auto sorted = to_json_value(value, true);
  ASSERT_TRUE(sorted) << what;
  auto toml = to_toml(value);
  ASSERT_TRUE(toml) << what;

  EXPECT_EQ(from_json_text<T>(*compact), value) << what << " as " << *compact;
  EXPECT_EQ(from_json_text<T>(*pretty), value) << what << " as " << *pretty;
  EXPECT_EQ(from_value<T>(*sorted), value) << what << " as sorted value tree";
  EXPECT_EQ(from_toml_text<T>(*toml), value) << what << " as " << *toml;
  if constexpr (kRonReadable<T>) {
    auto ron = to_ron(value);
    ASSERT_TRUE(ron) << what;
    auto back = from_ron_text<T>(*ron);
    EXPECT_TRUE(back && *back == value) << what << " as " << *ron;
  }
}

}  // namespace quarn_protocol::testing

// Failures show the decoded value's debug text or the error, not bytes.
namespace std {
template <class T>
void PrintTo(const expected<T, string>& r, ostream* os) {
  if (!r) {
    *os << "error: " << r.error();
  } else if constexpr (is_same_v<T, string>) {
    *os << '"' << *r << '"';
  } else {
    *os << quarn_protocol::debug_string(*r);
  }
}
}  // namespace std
