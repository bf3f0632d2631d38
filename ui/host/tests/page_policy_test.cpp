// The page's Content-Security-Policy: built from the page build's hashes,
// carried by the application context, and matching what the page runs.
#include <openssl/evp.h>

#include <regex>

#include <gtest/gtest.h>

#include "platform/shell_assets.hpp"
#include "shell/app_context.hpp"
#include "shell/run.hpp"
#include "velmora/base64.hpp"
#include "velmora/json.hpp"

namespace page_policy_test {
namespace {

namespace ac = velmora_ui::app_context;

std::string source_hash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return "sha256-" + velmora::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

const std::string kScript = source_hash("a()");
const std::string kStyle = source_hash(":root{}");

TEST(PagePolicy, NamesBothHashesAndLocksEverythingElseToThePage) {
  EXPECT_EQ(ac::page_policy(ac::PageHashes{kScript, kStyle}),
            "default-src 'self'; script-src 'self' '" + kScript + "'; style-src 'self' '" + kStyle +
                "'; connect-src 'self'; img-src 'self' blob: data:; media-src 'self' blob: data:; font-src 'self'; "
                "object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
  // Without the build's record nothing inline runs.
  EXPECT_EQ(ac::page_policy(std::nullopt).find("sha256-"), std::string::npos);
}

TEST(PagePolicy, TakesOnlyWellFormedHashesFromTheRecord) {
  const std::string good = R"({"script":")" + kScript + R"(","style":")" + kStyle + R"(","tokenStyle":""})";
  auto hashes = ac::page_hashes(good);
  ASSERT_TRUE(hashes);
  EXPECT_EQ(hashes->script, kScript);
  EXPECT_EQ(hashes->style, kStyle);
  const std::string bad[] = {
      "",
      "not json",
      R"({"script":")" + kScript + R"("})",
      R"({"script":1,"style":")" + kStyle + R"("})",
      R"({"script":"sha256-x","style":")" + kStyle + R"("})",
      // A quote or a semicolon would reach into the header's other sources.
      R"({"script":"sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'; ","style":")" + kStyle + R"("})",
  };
  for (const auto& record : bad) EXPECT_FALSE(ac::page_hashes(record)) << record;
}

TEST(PagePolicy, TheContextCarriesItAndHandsItToTheShell) {
  auto c = ac::inner(velmora_ui::embedded_page(), R"({"script":")" + kScript + R"(","style":")" + kStyle + R"("})");
  ASSERT_TRUE(c.content_security_policy);
  EXPECT_NE(c.content_security_policy->find("'" + kScript + "'"), std::string::npos);
  EXPECT_EQ(c.shell_context().content_security_policy, *c.content_security_policy);
}

// The built page: the embedded record's hashes are those of the inline boot
// script of the embedded index.html and of the design-token text.
TEST(PagePolicy, TheEmbeddedHashesMatchTheEmbeddedPage) {
  const std::string_view record = velmora_ui::embedded_page_policy();
  if (record.empty()) GTEST_SKIP() << "the placeholder page is embedded (the page was not built)";
  auto parsed = velmora::json::parse(record);
  ASSERT_TRUE(parsed);
  const auto* token_style = parsed->find("tokenStyle");
  ASSERT_TRUE(token_style && token_style->is_string());

  const auto* index = velmora::shell::find_asset(velmora_ui::embedded_page(), "/index.html");
  ASSERT_NE(index, nullptr);
  auto html = velmora::shell::brotli_decompress(index->brotli);
  ASSERT_TRUE(html);
  std::vector<std::string> inline_scripts;
  const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
  for (auto it = std::sregex_iterator(html->begin(), html->end(), script); it != std::sregex_iterator(); ++it)
    if ((*it)[1].str().find("src=") == std::string::npos) inline_scripts.push_back((*it)[2].str());
  ASSERT_EQ(inline_scripts.size(), 1u);

  auto hashes = ac::page_hashes(record);
  ASSERT_TRUE(hashes);
  EXPECT_EQ(hashes->script, source_hash(inline_scripts[0]));
  EXPECT_EQ(hashes->style, source_hash(token_style->as_string()));
  EXPECT_NE(token_style->as_string().find(":root.dark{"), std::string::npos);
  // velmora_ui's own context carries exactly these.
  auto c = velmora_ui::produce_context(velmora_ui::embedded_page());
  EXPECT_EQ(c.content_security_policy, ac::page_policy(hashes));
  // The record is not served as a page file.
  EXPECT_EQ(velmora::shell::find_asset(velmora_ui::embedded_page(), "/page-policy.json"), nullptr);
}

}  // namespace
}  // namespace page_policy_test
