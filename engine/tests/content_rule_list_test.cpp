#include "content_rule_list.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace content_rule_list_test {
namespace {

TEST(ContentRuleList, BlocksEverythingButDataAndTheStagingFolders) {
  const std::string json = contentRuleListJSON({"/tmp/velmora-web-a", "/tmp/velmora-web-b", "/tmp/velmora-web-a"});
  EXPECT_EQ(json,
            R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
            R"({"trigger":{"url-filter":"^data:"},"action":{"type":"ignore-previous-rules"}},)"
            R"({"trigger":{"url-filter":"^file:\\\/\\\/\\\/tmp\\\/velmora-web-a\\\/"},"action":{"type":"ignore-previous-rules"}},)"
            R"({"trigger":{"url-filter":"^file:\\\/\\\/\\\/tmp\\\/velmora-web-b\\\/"},"action":{"type":"ignore-previous-rules"}}])");

  auto list = ContentRuleList::compile(kContentRuleListIdentifier, json);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ((*list)->identifier(), "velmora-package-local-v1");
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"data:image/png;base64,AAAA", true},
      {"file:///tmp/velmora-web-a/index.html", true},
      {"file:///tmp/velmora-web-b/img/a.png", true},
      {"file:///tmp/velmora-web-a", false},  // the folder itself is not under it
      {"file:///tmp/velmora-web-ab/index.html", false},
      {"file:///etc/passwd", false},
      {"https://example.com/", false},
      {"http://127.0.0.1/file:///tmp/velmora-web-a/", false},
  };
  for (const Case& c : cases) EXPECT_EQ((*list)->allows(c.url), c.allowed) << c.url;
}

TEST(ContentRuleList, FolderNamesAreMatchedLiterally) {
  // Metacharacters and characters a URL encodes.
  const std::filesystem::path root = "/tmp/a+b (1)/x.y$";
  EXPECT_EQ(folderURL(root), "file:///tmp/a+b%20(1)/x.y$/");
  EXPECT_EQ(escapedPattern("a.b*c?d+e[f]g(h)i{j}k^l$m|n\\o/p-q"),
            "a\\.b\\*c\\?d\\+e\\[f]g\\(h\\)i\\{j\\}k\\^l\\$m\\|n\\\\o\\/p-q");
  auto list = ContentRuleList::compile(kContentRuleListIdentifier, contentRuleListJSON({root}));
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE((*list)->allows("file:///tmp/a+b%20(1)/x.y$/index.html"));
  EXPECT_FALSE((*list)->allows("file:///tmp/aab%20(1)/xzy$/index.html"));
  EXPECT_FALSE((*list)->allows("file:///tmp/a+b%20(1)/x.y/index.html"));
}

TEST(ContentRuleList, UnusableListsAreRefusedWithAReason) {
  for (const char* bad : {"{}", "[", R"([{"trigger":{"url-filter":"("},"action":{"type":"block"}}])",
                          R"([{"trigger":{"url-filter":"a"},"action":{"type":"redirect"}}])",
                          R"([{"trigger":{},"action":{"type":"block"}}])"}) {
    auto list = ContentRuleList::compile("x", bad);
    ASSERT_FALSE(list) << bad;
    EXPECT_FALSE(list.error().empty());
  }
}

}  // namespace
}  // namespace content_rule_list_test
}  // namespace velmora::engine
