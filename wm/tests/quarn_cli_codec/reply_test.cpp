// Reply bodies as quarn-cli reads them: the envelope's two forms, the NUL
// and what follows it, the generic value it holds and the reader's texts.
#include <gtest/gtest.h>

#include "codec/exchange.hpp"
#include "velmora/json.hpp"

namespace reply_test {
namespace {

using quarn_protocol::QuarnResponse;

std::string body(std::string_view json) { return std::string(json) + '\0'; }

std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(QuarnCliReply, Decodes) {
  struct Case {
    std::string body;
    QuarnResponse response;
  } cases[] = {
      {body(R"({"data":null})"), QuarnResponse::success(nullptr)},
      {body(R"({"data":1,"error":"x"})"), QuarnResponse::success(1)},
      {body(R"({"error":"x","data":1})"), QuarnResponse::success(1)},
      {body(R"({"error":"no such window"})"), QuarnResponse{QuarnResponse::Error{"no such window"}}},
      {body(R"({"error":{"message":"Window not found"},"other":[1]})"), QuarnResponse::error("Window not found")},
      // data given twice is no success; the error form may still match.
      {body(R"({"data":1,"data":2,"error":3})"), QuarnResponse{QuarnResponse::Error{3}}},
      {body(" {\"data\":1}  \n\t\r"), QuarnResponse::success(1)},
      {std::string(R"({"data":"default"})") + '\0' + "junk\0\0", QuarnResponse::success("default")},
      {body(R"({"data":[1,-1,1.0,18446744073709551615,"a"]})"),
       QuarnResponse::success(velmora::json::Array{1u, -1, 1.0, 18446744073709551615u, "a"})},
      // The envelope and 126 arrays are 127 levels: within the budget.
      {body(R"({"data":)" + nested_arrays(126) + "}"), QuarnResponse::success(*velmora::json::parse(nested_arrays(126)))},
  };
  for (const auto& c : cases) {
    auto r = quarn_cli::decode_response(c.body);
    ASSERT_TRUE(r) << c.body << ": " << r.error().text();
    EXPECT_EQ(*r, c.response) << c.body;
  }
}

TEST(QuarnCliReply, HeldAsAGenericValue) {
  // Every object keeps each key once, the last one, in byte order.
  auto r = quarn_cli::decode_response(body(R"({"data":{"b":1,"a":2,"a":3,"c":[{"z":0,"y":{"é":1,"e":2}}]}})"));
  ASSERT_TRUE(r);
  const auto& data = std::get<QuarnResponse::Success>(r->value).data;
  EXPECT_EQ(velmora::json::write(data), R"({"a":3,"b":1,"c":[{"y":{"e":2,"é":1},"z":0}]})");
  auto e = quarn_cli::decode_response(body(R"({"error":{"message":"m","details":"d","message":"last"}})"));
  ASSERT_TRUE(e);
  EXPECT_EQ(velmora::json::write(std::get<QuarnResponse::Error>(e->value).error), R"({"details":"d","message":"last"})");
}

TEST(QuarnCliReply, Refusals) {
  const std::string mismatch = "failed to decode response: data did not match any variant of untagged enum QuarnResponse";
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"", "Quarn returned an empty response"},
      {R"({"data":1})", "response payload is missing its NUL terminator"},
      {body(R"({"ok":true})"), mismatch},
      {body(R"(["data"])"), mismatch},
      {body(R"("data")"), mismatch},
      {body(R"({"data":1,"data":2})"), mismatch},
      {body(R"({"Data":1})"), mismatch},
      // The forms are judged before what follows them.
      {body(R"({"ok":true} x)"), mismatch},
      {body(R"({"data":1} x)"), "failed to decode response: trailing characters at line 1 column 12"},
      {body("{\"data\":1}\n\nx"), "failed to decode response: trailing characters at line 3 column 1"},
      {body("x"), "failed to decode response: expected value at line 1 column 1"},
      {std::string(1, '\0'), "failed to decode response: EOF while parsing a value at line 1 column 0"},
      {body(R"({"data":)"), "failed to decode response: EOF while parsing a value at line 1 column 8"},
      {body(R"({"data":)" + nested_arrays(127) + "}"),
       "failed to decode response: recursion limit exceeded at line 1 column 135"},
  };
  for (const auto& c : cases) {
    auto r = quarn_cli::decode_response(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().text(), c.error) << c.body;
  }
}

}  // namespace
}  // namespace reply_test
