#include "velmora/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace json = velmora::json;

namespace {

TEST(JsonRead, KeepsIntegersApartFromFloats) {
  auto v = json::parse(R"({"a":5,"b":-5,"c":5.0,"d":18446744073709551615,"e":18446744073709551616,"f":-0,"g":1e2})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->find("a")->type(), json::Type::UInt);
  EXPECT_EQ(v->find("b")->type(), json::Type::Int);
  EXPECT_EQ(v->find("c")->type(), json::Type::Float);
  uint64_t u = 0;
  EXPECT_TRUE(v->find("d")->get_u64(&u));
  EXPECT_EQ(u, std::numeric_limits<uint64_t>::max());
  // Past 64 bits, and negative zero, there is no integer form.
  EXPECT_EQ(v->find("e")->type(), json::Type::Float);
  EXPECT_EQ(v->find("f")->type(), json::Type::Float);
  EXPECT_TRUE(std::signbit(v->find("f")->as_double()));
  EXPECT_EQ(v->find("g")->type(), json::Type::Float);
  int64_t i = 0;
  ASSERT_TRUE(json::parse("-9223372036854775808")->get_i64(&i));
  EXPECT_EQ(i, std::numeric_limits<int64_t>::min());
}

TEST(JsonRead, KeepsMemberOrderAndDecodesStrings) {
  auto v = json::parse(R"({"z":1,"a":"\u00e9\ud83d\ude00\n\/","m":[true,false,null]})");
  ASSERT_TRUE(v) << v.error().text();
  const auto& o = v->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o.members()[0].key, "z");
  EXPECT_EQ(o.members()[1].key, "a");
  EXPECT_EQ(o.members()[1].value.as_string(), "é\xF0\x9F\x98\x80\n/");
  EXPECT_EQ(o.members()[2].value.as_array().size(), 3u);
}

TEST(JsonRead, NestedContainersReadAsBuilt) {
  using json::Array, json::Object, json::Value;
  const struct {
    const char* text;
    Value tree;
  } cases[] = {
      {"[[1,[2,[]]],[3],[]]", Array{Array{1, Array{2, Array{}}}, Array{3}, Array{}}},
      {R"({"a":{"b":{"c":1},"d":{}},"e":2})",
       Object{{"a", Object{{"b", Object{{"c", 1}}}, {"d", Object{}}}}, {"e", 2}}},
      {R"([{"a":[{"b":[1,2]},3]},[{"c":{"d":[4]}}]])",
       Array{Object{{"a", Array{Object{{"b", Array{1, 2}}}, 3}}}, Array{Object{{"c", Object{{"d", Array{4}}}}}}}},
      {R"({"k":[[{"x":"y"}],{"z":[null,true]}],"last":"s"})",
       Object{{"k", Array{Array{Object{{"x", "y"}}}, Object{{"z", Array{Value(), true}}}}}, {"last", "s"}}},
  };
  for (const auto& c : cases) {
    for (auto duplicates : {json::DuplicateKeys::kKeepAll, json::DuplicateKeys::kLastWins}) {
      auto v = json::parse(c.text, {.duplicates = duplicates});
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(*v, c.tree) << c.text;
      EXPECT_EQ(json::write(*v), c.text);
    }
  }
}

// The reader keeps its stacks' room between parses: a parse that fails
// inside open containers must leave none of what it read to the next.
TEST(JsonRead, AFailedParseLeavesNothingForTheNext) {
  const char* broken[] = {R"([1,[2,{"a":[3,)", R"({"a":{"b":[1,2],"c":)", R"([[[{"x":1}],[{"y":2},)", R"({"k":"v","k2":[tru)"};
  std::string big = "[";
  for (int i = 0; i < 1000; ++i) big += R"({"n":[1,2]},)";  // past the room a thread keeps
  const char* good = R"({"z":[1,{"w":[]}],"y":{}})";
  for (const std::string& text : {std::string(broken[0]), std::string(broken[1]), std::string(broken[2]),
                                  std::string(broken[3]), big}) {
    ASSERT_FALSE(json::parse(text)) << text.substr(0, 40);
    auto v = json::parse(good);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(json::write(*v), good) << "after " << text.substr(0, 40);
  }
}

TEST(JsonRead, ASpecialByteIsFoundAtEveryPlaceOfALongString) {
  // Plain runs are passed over many bytes at a time; an escape, a byte past
  // ASCII or a fault is found wherever it falls in them, in keys and values.
  const struct {
    std::string in;
    std::string out;    // the string read, when it reads
    const char* error;  // else the message; its column is the place plus `column`
    size_t column;
  } cases[] = {
      {"\\\"", "\"", nullptr, 0},
      {"\\\\", "\\", nullptr, 0},
      {"\\n", "\n", nullptr, 0},
      {"\\u00e9", "\xc3\xa9", nullptr, 0},
      {"\xc3\xa9", "\xc3\xa9", nullptr, 0},
      {"\x7f", "\x7f", nullptr, 0},
      {"\t", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {std::string(1, '\0'), "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"\xc3\x28", "", "invalid unicode code point", 0},
      {"\x80", "", "invalid unicode code point", 0},
      {"\\x", "", "invalid escape", 2},
  };
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  for (const auto& c : cases) {
    for (size_t at = 0; at <= plain.size(); ++at) {
      const std::string in = plain.substr(0, at) + c.in + plain.substr(at);
      const std::string out = plain.substr(0, at) + c.out + plain.substr(at);
      // As a value at column 1, as a key at column 2.
      const std::string texts[] = {"\"" + in + "\"", "{\"" + in + "\":0}"};
      for (size_t k = 0; k < 2; ++k) {
        auto v = json::parse(texts[k]);
        if (!c.error) {
          ASSERT_TRUE(v) << texts[k] << ": " << v.error().text();
          EXPECT_EQ(k == 0 ? v->as_string() : v->as_object().members()[0].key, out) << texts[k];
          continue;
        }
        ASSERT_FALSE(v) << texts[k];
        EXPECT_EQ(v.error().message, c.error) << texts[k];
        EXPECT_EQ(v.error().position.column, k + 1 + at + c.column) << texts[k];
      }
    }
  }
  // A string the text ends in, at every length.
  for (size_t at = 0; at <= plain.size(); ++at) {
    auto v = json::parse("\"" + plain.substr(0, at));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text(), "EOF while parsing a string at line 1 column " + std::to_string(at + 1));
  }
}

struct ErrorCase {
  const char* text;
  const char* error;
};

TEST(JsonRead, ErrorsArePositioned) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 1"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().text(), c.error) << c.text;
  }
}

TEST(JsonRead, NestingIsBounded) {
  std::string ok(128, '['), deep(129, '[');
  ok += std::string(128, ']');
  deep += std::string(129, ']');
  EXPECT_TRUE(json::parse(ok));
  auto v = json::parse(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "recursion limit exceeded");
}

TEST(JsonRead, DuplicateKeyPolicies) {
  const char* text = R"({"a":1,"b":2,"a":3})";
  auto all = json::parse(text);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->as_object().size(), 3u);

  auto last = json::parse(text, {.duplicates = json::DuplicateKeys::kLastWins});
  ASSERT_TRUE(last);
  ASSERT_EQ(last->as_object().size(), 2u);
  EXPECT_EQ(last->as_object().members()[0].key, "a");
  EXPECT_EQ(*last->find("a"), json::Value(3));

  auto refused = json::parse(text, {.duplicates = json::DuplicateKeys::kRefuse});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "duplicate key `a` at line 1 column 16");

  // Big objects take the indexed path; the rule is the same.
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k7\":99}";
  auto b = json::parse(big, {.duplicates = json::DuplicateKeys::kLastWins});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->as_object().size(), 40u);
  EXPECT_EQ(*b->find("k7"), json::Value(99));
}

TEST(JsonWrite, FloatsAreShortestAndKeepPointZero) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},     {-0.0, "-0.0"},  {100.0, "100.0"},  {0.5, "0.5"},     {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},   {1e15, "1000000000000000.0"},       {1e16, "1e16"},
      {1.5e300, "1.5e300"},              {0.0001, "0.0001"}, {0.00001, "0.00001"}, {1e-6, "1e-6"},
      {123456.789, "123456.789"},        {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(json::write(json::Value(d)), text) << text;
  std::string f;
  json::append_float(f, 0.1f);
  EXPECT_EQ(f, "0.1");
}

TEST(JsonWrite, StringEscapes) {
  std::string s = "a\"b\\c/\b\f\n\r\t\x01\x1f\x7f";
  s += "é한";
  EXPECT_EQ(json::write(json::Value(s)), "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f" "é한\"");
  EXPECT_EQ(json::write(json::Value("/a/b"), {.escape_slash = true}), R"("\/a\/b")");
  EXPECT_EQ(json::write(json::Value("é\xF0\x9F\x98\x80"), {.ascii_only = true}), R"("\u00e9\ud83d\ude00")");
}

TEST(JsonWrite, AnEscapeIsFoundAtEveryPlaceOfALongText) {
  // Long plain runs are passed over many bytes at a time; a character that
  // needs an escape is found wherever it falls in them.
  const struct {
    std::string in;
    json::WriteOptions opts;
    std::string out;
  } cases[] = {
      {"\"", {}, "\\\""},
      {"\\", {}, "\\\\"},
      {"\n", {}, "\\n"},
      {std::string(1, '\0'), {}, "\\u0000"},
      {"\x1f", {}, "\\u001f"},
      {" ", {}, " "},
      {"\x7f", {}, "\x7f"},
      {"!", {}, "!"},
      {"#", {}, "#"},
      {"[", {}, "["},
      {"]", {}, "]"},
      {"/", {}, "/"},
      {"/", {.escape_slash = true}, "\\/"},
      {"\xc3\xa9", {}, "\xc3\xa9"},
      {"\xc3\xa9", {.ascii_only = true}, "\\u00e9"},
  };
  const std::string plain = "abcdefghijklmnopqrstuvw";
  for (const auto& c : cases) {
    for (size_t at = 0; at <= plain.size(); ++at) {
      const std::string in = plain.substr(0, at) + c.in + plain.substr(at);
      const std::string out = "\"" + plain.substr(0, at) + c.out + plain.substr(at) + "\"";
      EXPECT_EQ(json::write(json::Value(in), c.opts), out) << c.out << " at " << at;
    }
  }
}

TEST(JsonWrite, CompactAndPrettyLayouts) {
  json::Value v = json::Object{
      {"name", "x"},
      {"list", json::Array{1, 2.5, json::Value()}},
      {"empty", json::Array{}},
      {"obj", json::Object{{"k", true}, {"e", json::Object{}}}},
      {"neg", -3},
  };
  EXPECT_EQ(json::write(v), R"({"name":"x","list":[1,2.5,null],"empty":[],"obj":{"k":true,"e":{}},"neg":-3})");
  EXPECT_EQ(json::write(v, {.pretty = true}),
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"obj\": {\n"
            "    \"k\": true,\n"
            "    \"e\": {}\n"
            "  },\n"
            "  \"neg\": -3\n"
            "}");
}

TEST(JsonWrite, LongTextsComeOutWhole) {
  // Many pieces of every length, some longer than anything gathered at once,
  // escapes and numbers among them.
  json::Array a;
  std::string compact = "[";
  for (int i = 0; i < 700; ++i) {
    std::string s(static_cast<size_t>(i % 41), static_cast<char>('a' + i % 26));
    std::string written = s;
    if (i % 7 == 0) s += "\n", written += "\\n";
    if (i % 100 == 0) s += std::string(3000, 'y'), written += std::string(3000, 'y');
    if (i) compact += ',';
    compact += "\"" + written + "\"," + std::to_string(1234567 * i);
    a.push_back(s);
    a.push_back(1234567 * i);
  }
  compact += ']';
  EXPECT_EQ(json::write(a), compact);

  // Nesting deeper than a line's indent is written at once.
  json::Value deep = 1;
  for (int k = 0; k < 40; ++k) deep = json::Array{deep};
  std::string pretty = "1";
  for (int k = 0; k < 40; ++k) {
    std::string inner;
    for (char c : pretty) inner += c == '\n' ? "\n  " : std::string(1, c);
    pretty = "[\n  " + inner + "\n]";
  }
  EXPECT_EQ(json::write(deep, {.pretty = true}), pretty);
}

TEST(JsonRoundTrip, WrittenTextReadsBackEqual) {
  const char* texts[] = {
      R"({"a":[1,-2,3.25,1e-7,18446744073709551615],"b":{"c":"é\n","d":null},"e":false})",
      R"([0.1,0.2,0.30000000000000004,5e-324,1.7976931348623157e308])",
  };
  for (const char* t : texts) {
    auto v = json::parse(t);
    ASSERT_TRUE(v) << t;
    const std::string once = json::write(*v);
    auto back = json::parse(once);
    ASSERT_TRUE(back) << once;
    EXPECT_EQ(*back, *v) << once;
    EXPECT_EQ(json::write(*back), once);
    auto pretty = json::parse(json::write(*v, {.pretty = true}));
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, *v);
  }
}

}  // namespace
