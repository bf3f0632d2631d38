#include <gtest/gtest.h>

#include <string>

#include "core/share_command.hpp"
#include "core/record_writer.hpp"
#include "core/share_record.hpp"
#include "velmora/json.hpp"

namespace share_lines_test {
using namespace velmora::share;
namespace json = velmora::json;

namespace {

std::string outcome(std::string_view line) {
  auto c = BoundedJSON::decode(line);
  return c ? "ok " + c->json() : std::string(rawValue(c.error()));
}

TEST(ShareCommandLines, DecodeTable) {
  struct Case {
    std::string line;
    std::string result;  // "ok " + the command written back, or the error word
  };
  const Case cases[] = {
      {R"({"id":1,"operation":"status"})", R"(ok {"id":1,"operation":"status"})"},
      {R"({"id":1,"operation":"status","extra":[1,{"a":null}]})", R"(ok {"id":1,"operation":"status"})"},
      {R"({"id":1,"operation":"status","serial":null,"epoch":null})", R"(ok {"id":1,"operation":"status"})"},
      {" \t{\"id\":0,\"operation\":\"stop\"}\r", R"(ok {"id":0,"operation":"stop"})"},
      {R"({"operation":"start","id":7,"serial":"R5C","edge":"left","displayId":4294967295,"androidDisplayId":0,"adbPath":"/usr/bin/adb","helperApk":"/x.apk"})",
       R"(ok {"id":7,"operation":"start","serial":"R5C","edge":"left","displayId":4294967295,"androidDisplayId":0,"adbPath":"/usr/bin/adb","helperApk":"/x.apk"})"},
      {R"({"id":2,"operation":"ownership-result","epoch":18446744073709551615,"allowed":false})",
       R"(ok {"id":2,"operation":"ownership-result","epoch":18446744073709551615,"allowed":false})"},
      {R"({"id":1,"id":5,"operation":"status"})", R"(ok {"id":5,"operation":"status"})"},
      {R"({"id":9223372036854775807,"operation":"shutdown"})", R"(ok {"id":9223372036854775807,"operation":"shutdown"})"},
      {R"({"id":-1,"operation":"status"})", "invalid_command"},
      {R"({"operation":"status"})", "invalid_command"},
      {R"({"id":1})", "invalid_command"},
      {R"({"id":null,"operation":"status"})", "invalid_command"},
      {R"({"id":1,"operation":null})", "invalid_command"},
      {R"({"id":1,"operation":"Status"})", "invalid_command"},
      {R"({"id":1,"operation":"status "})", "invalid_command"},
      {R"({"id":1.0,"operation":"status"})", "invalid_command"},
      {R"({"id":1e2,"operation":"status"})", "invalid_command"},
      {R"({"id":"1","operation":"status"})", "invalid_command"},
      {R"({"id":2,"operation":"ownership-result","epoch":3})", "invalid_command"},
      {R"({"id":2,"operation":"ownership-result","allowed":true})", "invalid_command"},
      {R"({"id":2,"operation":"ownership-result","epoch":3,"allowed":0})", "invalid_command"},
      {R"({"id":2,"operation":"ownership-result","epoch":18446744073709551616,"allowed":true})", "invalid_command"},
      {R"({"id":3,"operation":"start","displayId":-5})", "invalid_command"},
      {R"({"id":3,"operation":"start","displayId":4294967296})", "invalid_command"},
      {R"({"id":3,"operation":"start","displayId":"1"})", "invalid_command"},
      {R"({"id":3,"operation":"start","serial":5})", "invalid_command"},
      {R"({"id":1,"operation":"status"} x)", "invalid_command"},
      {R"({"id":1,"operation":"status"}{})", "invalid_command"},
      {R"([1,"status"])", "invalid_command"},
      {"", "invalid_command"},
      {"   ", "invalid_command"},
      {"\"status\"", "invalid_command"},
      {"{\"id\":1,\"operation\":\"st\xFFtus\"}", "invalid_command"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.line), c.result) << c.line;
}

TEST(ShareCommandLines, SizeLimit) {
  const std::string head = R"({"id":1,"operation":"status","pad":")";
  auto padded = [&](size_t total) { return head + std::string(total - head.size() - 2, 'x') + "\"}"; };
  EXPECT_EQ(padded(16384).size(), 16384u);
  EXPECT_EQ(outcome(padded(16384)), R"(ok {"id":1,"operation":"status"})");
  EXPECT_EQ(outcome(padded(16385)), "record_too_large");
  EXPECT_EQ(outcome(std::string(20000, ' ')), "record_too_large");
  EXPECT_EQ(BoundedJSON::limit, 16384u);
}

TEST(ShareErrors, EveryWordBothWays) {
  const char* words[] = {"invalid_command", "record_too_large", "invalid_serial", "adb_missing", "device_missing",
                         "device_unauthorized", "device_offline", "invalid_resource", "hash_mismatch",
                         "invalid_display", "unsupported_backend", "connection_failed", "accessibility_required",
                         "input_monitoring_required", "capture_unavailable", "busy", "cancelled", "ownership_denied",
                         "ownership_timeout", "held_input", "helper_exited"};
  ASSERT_EQ(allShareErrors().size(), std::size(words));
  for (size_t i = 0; i < std::size(words); ++i) {
    EXPECT_EQ(rawValue(allShareErrors()[i]), words[i]);
    EXPECT_EQ(shareError(words[i]), allShareErrors()[i]);
  }
  for (const char* w : {"Busy", "busy ", "", "invalidCommand", "lock_poisoned"}) EXPECT_EQ(shareError(w), std::nullopt) << w;
}

TEST(ShareRecords, Shapes) {
  const std::string stopped =
      R"({"state":"stopped","capabilities":{"accessibilityGranted":false,"inputMonitoringGranted":false,"uhidPrepared":false,"pointerRouting":"targeted"},"devices":[],"displays":[],"androidDisplays":[{"id":0,"name":"기기 화면","width":0,"height":0}]})";
  EXPECT_EQ(json::write(*json::parse(stopped)), stopped);
  struct Case {
    const char* what;
    ShareRecord record;
    std::string json;
  };
  ShareStatus remote;
  remote.state = "remote";
  remote.error = ShareError::heldInput;
  remote.serial = "R5C";
  remote.edge = "right";
  remote.displayId = 1;
  remote.androidDisplayId = 0;
  remote.capabilities = ShareCapabilities::fromPermissions(true, true);
  remote.capabilities.uhidPrepared = true;
  remote.devices = {{"R5C", "device"}};
  remote.displays = {{1, "Mac 화면 1", 3024, 1964, 0, 0, 1512, 982}};
  remote.androidDisplays = {{0, "Built-in", 1080, 2400, {}, {}, {}, {}}};
  const Case cases[] = {
      {"a successful response has no error", ShareRecord::response(4, std::nullopt, ShareStatus{}),
       R"({"id":4,"ok":true,"status":)" + stopped + "}"},
      {"a failed response", ShareRecord::response(5, ShareError::busy, ShareStatus{}),
       R"({"id":5,"ok":false,"error":"busy","status":)" + stopped + "}"},
      {"a rejection", ShareRecord::rejection(ShareError::invalidCommand, ShareStatus{}),
       R"({"id":0,"ok":false,"error":"invalid_command","status":)" + stopped + "}"},
      {"a status event", ShareRecord::statusEvent(ShareStatus{}), R"({"status":)" + stopped + R"(,"event":"status"})"},
      {"an ownership event", ShareRecord::ownershipEvent(3, true), R"({"event":"ownership","epoch":3,"acquire":true})"},
      {"a diagnostic event", ShareRecord::diagnosticEvent(ShareStatus{}, "pointerPlaceFailure"),
       R"({"status":)" + stopped + R"(,"event":"diagnostic","kind":"pointerPlaceFailure"})"},
      {"a full status", ShareRecord::statusEvent(remote),
       R"({"status":{"state":"remote","error":"held_input","serial":"R5C","edge":"right","displayId":1,"androidDisplayId":0,"capabilities":{"accessibilityGranted":true,"inputMonitoringGranted":true,"uhidPrepared":true,"pointerRouting":"targeted"},"devices":[{"serial":"R5C","state":"device"}],"displays":[{"id":1,"name":"Mac 화면 1","width":3024,"height":1964,"layoutX":0,"layoutY":0,"layoutWidth":1512,"layoutHeight":982}],"androidDisplays":[{"id":0,"name":"Built-in","width":1080,"height":2400}]},"event":"status"})"},
      {"a new record has nothing", ShareRecord{}, "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.record.json(), c.json) << c.what;
    EXPECT_EQ(RecordWriter::lineFor(c.record), c.json + "\n") << c.what;
    if (c.record.status) {
      EXPECT_EQ(decodeStatus(json::write(*json::parse(c.json)->find("status"))), *c.record.status) << c.what;
    }
  }
}

TEST(ShareRecords, OversizedRecordsAreDropped) {
  ShareStatus s;
  auto sized = [&](size_t n) {
    ShareRecord r = ShareRecord::statusEvent(s);
    r.status->serial = "";
    const size_t base = r.json().size();
    r.status->serial = std::string(n - base, 's');
    return r;
  };
  // The limit counts the line feed: a 16,384-byte text makes no line.
  EXPECT_EQ(sized(16384).json().size(), 16384u);
  EXPECT_EQ(RecordWriter::lineFor(sized(16383))->size(), 16384u);
  EXPECT_FALSE(RecordWriter::lineFor(sized(16384)));
  EXPECT_FALSE(RecordWriter::lineFor(sized(16385)));
}

TEST(ShareRecords, StrictStatusDecoding) {
  const std::string caps = R"("capabilities":{"accessibilityGranted":true,"inputMonitoringGranted":false,"uhidPrepared":false,"pointerRouting":"targeted"})";
  struct Case {
    std::string json;
    bool valid;
  };
  const Case cases[] = {
      {R"({"state":"local",)" + caps + R"(,"devices":[],"displays":[],"androidDisplays":[]})", true},
      {R"({"state":"local","error":null,"serial":null,"future":1,)" + caps + R"(,"devices":[],"displays":[],"androidDisplays":[]})", true},
      {R"({"state":"local","error":"busy",)" + caps + R"(,"devices":[],"displays":[],"androidDisplays":[]})", true},
      {R"({"state":"local","error":"exploded",)" + caps + R"(,"devices":[],"displays":[],"androidDisplays":[]})", false},
      {R"({"state":"local",)" + caps + R"(,"displays":[],"androidDisplays":[]})", false},
      {R"({"state":"local","devices":[],"displays":[],"androidDisplays":[]})", false},
      {R"({)" + caps + R"(,"devices":[],"displays":[],"androidDisplays":[]})", false},
      {R"({"state":"local",)" + caps + R"(,"devices":[{"serial":"x"}],"displays":[],"androidDisplays":[]})", false},
      {R"({"state":"local",)" + caps + R"(,"devices":[],"displays":[{"id":1,"name":"n","width":1}],"androidDisplays":[]})", false},
      {R"({"state":"local",)" + caps + R"(,"devices":[],"displays":[{"id":1,"name":"n","width":1,"height":2,"layoutX":-3}],"androidDisplays":[]})", true},
      {R"({"state":"local",)" + caps + R"(,"devices":[],"displays":[{"id":-1,"name":"n","width":1,"height":2}],"androidDisplays":[]})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeStatus(c.json).has_value(), c.valid) << c.json;
}

}  // namespace
}  // namespace share_lines_test
