// A stand-in for the helper app on the Android device: reads frames on its
// standard input, answers them on its standard output as its script says and
// logs every frame it received. Built for tests, never installed.
//
// FAKE_HELPER_SCRIPT names a JSON file (every member optional):
//   {"ackVersion": 1, "capabilities": 7,
//    "displays": [{"id": 0, "name": "Built-in", "width": 1080, "height": 2400,
//                  "type": 1, "flags": 0, "uniqueId": "local:0"}],
//    "pointerStatus": "delivered" | "failed" | "partiallyDelivered",
//    "silent": ["hello", "listDisplays", ...],   // requests left unanswered
//    "afterHello": [{"type": "logEvent", "level": 3, "tag": "t", "message": "m"},
//                   {"type": "displayChanged", "display": 0},
//                   {"type": "fatalError", "code": 9, "message": "boom"},
//                   {"type": "garbage", "hex": "00ff51"}],
//    "garbageFirst": "hex bytes written before the first reply",
//    "exitAfterFrames": N,                        // exit once N frames came in
//    "helloReply": "pong",                        // answer hello with this type instead
//    "ackShort": true,                            // helloAck with the version only
//    "holdUntilNext": ["listDisplays", ...],      // answered only when the next frame comes
//    "fatalOn": "ping",                           // that request gets a fatalError with id 0
//    "splitWrites": N,                            // replies written N bytes at a time, slowly
//    "rawOn": {"type": "ping", "hex": "..."},      // those bytes instead of that request's answer
//    "pipeSize": N,                               // the output pipe's capacity, set at start
//    "stderr": "text"}                            // written to standard error at start
// The afterHello frames go out in one write.
// A logEvent in afterHello may give "messageBytes": N for a message of N 'm's.
// FAKE_HELPER_LOG names a file that gets one line per frame received:
//   <type name> <request id> <payload as hex>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/frames.hpp"
#include "protocol/messages.hpp"
#include "velmora/json.hpp"

namespace json = velmora::json;
using namespace velmora::share::protocol;

namespace {

std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

Bytes unhex(const std::string& s) {
  Bytes out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

uint64_t num(const json::Value* v, uint64_t fallback) {
  uint64_t x = fallback;
  if (v) v->get_u64(&x);
  return x;
}

std::string text(const json::Value* v, std::string fallback) { return v && v->is_string() ? v->as_string() : fallback; }

void writeAll(const Bytes& b) {
  size_t off = 0;
  while (off < b.size()) {
    const ssize_t n = ::write(1, b.data() + off, b.size() - off);
    if (n <= 0) std::exit(3);
    off += static_cast<size_t>(n);
  }
}

size_t gSplit = 0;
Bytes* gBatch = nullptr;  // while set, frames are gathered for one write

void send(MessageType type, uint32_t id, Bytes payload) {
  const Bytes bytes = encode({type, id, std::move(payload)});
  if (gBatch) {
    gBatch->insert(gBatch->end(), bytes.begin(), bytes.end());
    return;
  }
  if (!gSplit) return writeAll(bytes);
  for (size_t off = 0; off < bytes.size(); off += gSplit) {
    writeAll(Bytes(bytes.begin() + off, bytes.begin() + std::min(bytes.size(), off + gSplit)));
    ::usleep(20000);
  }
}

struct Script {
  json::Value root = json::Object{};
  std::vector<DisplayInfo> displays;

  const json::Value* get(const char* key) const { return root.find(key); }
  bool listed(const char* key, MessageType t) const {
    if (const json::Value* s = get(key); s && s->is_array())
      for (const auto& e : s->as_array())
        if (e.is_string() && e.as_string() == name(t)) return true;
    return false;
  }
  bool silent(MessageType t) const { return listed("silent", t); }
};

Script loadScript() {
  Script s;
  if (const char* path = std::getenv("FAKE_HELPER_SCRIPT")) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto v = json::parse(text.str());
    if (!v || !v->is_object()) {
      std::fprintf(stderr, "fake_helper: unreadable script %s\n", path);
      std::exit(2);
    }
    s.root = std::move(*v);
  }
  const json::Value* list = s.get("displays");
  if (!list || !list->is_array()) {
    s.displays.push_back({0, 1, 0, 2, 1080, 2400, 420, 0, "Built-in", "local:0", 0});
  } else {
    for (const auto& d : list->as_array()) {
      DisplayInfo info;
      info.displayId = static_cast<uint32_t>(num(d.find("id"), 0));
      info.type = static_cast<uint8_t>(num(d.find("type"), 1));
      info.flags = static_cast<uint32_t>(num(d.find("flags"), 0));
      info.state = 2;
      info.width = static_cast<uint32_t>(num(d.find("width"), 1080));
      info.height = static_cast<uint32_t>(num(d.find("height"), 2400));
      info.densityDpi = 420;
      info.name = text(d.find("name"), "Built-in");
      info.uniqueId = text(d.find("uniqueId"), "local:0");
      s.displays.push_back(std::move(info));
    }
  }
  return s;
}

void sendAfterHello(const Script& s) {
  const json::Value* list = s.get("afterHello");
  if (!list || !list->is_array()) return;
  Bytes batch;
  gBatch = &batch;
  for (const auto& f : list->as_array()) {
    const std::string type = text(f.find("type"), "");
    if (type == "logEvent") {
      Bytes p{static_cast<uint8_t>(num(f.find("level"), 3))};
      const std::string tag = text(f.find("tag"), "fake");
      std::string message = text(f.find("message"), "");
      if (const uint64_t n = num(f.find("messageBytes"), 0)) message.assign(n, 'm');
      auto t = LE::lengthPrefixed(Bytes(tag.begin(), tag.end()));
      auto m = LE::lengthPrefixed(Bytes(message.begin(), message.end()));
      p.insert(p.end(), t.begin(), t.end());
      p.insert(p.end(), m.begin(), m.end());
      send(MessageType::logEvent, 0, std::move(p));
    } else if (type == "displayChanged") {
      Bytes p;
      Messages::appendDisplay(p, s.displays.at(std::min<size_t>(num(f.find("display"), 0), s.displays.size() - 1)));
      send(MessageType::displayChanged, 0, std::move(p));
    } else if (type == "fatalError") {
      Bytes p;
      LE::putU32(p, static_cast<uint32_t>(num(f.find("code"), 1)));
      const std::string message = text(f.find("message"), "fatal");
      auto m = LE::lengthPrefixed(Bytes(message.begin(), message.end()));
      p.insert(p.end(), m.begin(), m.end());
      send(MessageType::fatalError, 0, std::move(p));
    } else if (type == "garbage") {
      const Bytes raw = unhex(text(f.find("hex"), ""));
      batch.insert(batch.end(), raw.begin(), raw.end());
    }
  }
  gBatch = nullptr;
  writeAll(batch);
}

PointerDeliveryStatus pointerStatus(const Script& s) {
  const std::string word = text(s.get("pointerStatus"), "delivered");
  if (word == "failed") return PointerDeliveryStatus::failed;
  if (word == "partiallyDelivered") return PointerDeliveryStatus::partiallyDelivered;
  return PointerDeliveryStatus::delivered;
}

void answer(const Script& s, const QzmFrame& f) {
  if (s.silent(f.type)) return;
  if (text(s.get("fatalOn"), "") == name(f.type)) {
    Bytes p;
    LE::putU32(p, 9);
    const auto m = LE::lengthPrefixed(Bytes{'e', 'n', 'd'});
    p.insert(p.end(), m.begin(), m.end());
    send(MessageType::fatalError, 0, std::move(p));
    return;
  }
  if (const json::Value* raw = s.get("rawOn"); raw && text(raw->find("type"), "") == name(f.type)) {
    writeAll(unhex(text(raw->find("hex"), "")));
    return;
  }
  switch (f.type) {
    case MessageType::hello: {
      Bytes p;
      LE::putU16(p, static_cast<uint16_t>(num(s.get("ackVersion"), 1)));
      if (!(s.get("ackShort") && s.get("ackShort")->is_bool() && s.get("ackShort")->as_bool()))
        LE::putU32(p, static_cast<uint32_t>(num(s.get("capabilities"), HelperCapabilities::currentPointerPath)));
      MessageType replyType = MessageType::helloAck;
      for (MessageType t : allMessageTypes())
        if (name(t) == text(s.get("helloReply"), "")) replyType = t;
      send(replyType, f.requestId, std::move(p));
      sendAfterHello(s);
      break;
    }
    case MessageType::listDisplays: send(MessageType::displayList, f.requestId, Messages::displayList(s.displays)); break;
    case MessageType::selectDisplay: {
      uint32_t id = f.payload.size() >= 4 ? LE::u32(f.payload.data()) : 0;
      const DisplayInfo* chosen = &s.displays.front();
      for (const auto& d : s.displays)
        if (d.displayId == id) chosen = &d;
      Bytes p;
      Messages::appendDisplay(p, *chosen);
      send(MessageType::displayChanged, f.requestId, std::move(p));
      break;
    }
    case MessageType::pointerMoveRel: {
      int32_t dx = 0, dy = 0;
      if (f.payload.size() >= 8) {
        dx = static_cast<int32_t>(LE::u32(f.payload.data()));
        dy = static_cast<int32_t>(LE::u32(f.payload.data() + 4));
      }
      const auto status = pointerStatus(s);
      if (status == PointerDeliveryStatus::failed) dx = dy = 0;
      if (status == PointerDeliveryStatus::partiallyDelivered) dx /= 2, dy /= 2;
      send(MessageType::pointerResult, f.requestId, Messages::pointerResult(status, dx, dy));
      break;
    }
    case MessageType::pointerButton:
    case MessageType::pointerScroll:
    case MessageType::pointerPlace:
      send(MessageType::pointerResult, f.requestId, Messages::pointerResult(pointerStatus(s), 0, 0));
      break;
    case MessageType::ping: send(MessageType::pong, f.requestId, {}); break;
    case MessageType::shutdown: std::exit(0);
    default: break;  // keyEvent and the HID requests get no answer
  }
}

}  // namespace

int main() {
  const Script script = loadScript();
  std::FILE* log = nullptr;
  if (const char* path = std::getenv("FAKE_HELPER_LOG")) log = std::fopen(path, "a");
  if (const json::Value* g = script.get("garbageFirst"); g && g->is_string()) writeAll(unhex(g->as_string()));
  if (const json::Value* e = script.get("stderr"); e && e->is_string()) {
    (void)::write(2, e->as_string().data(), e->as_string().size());
  }
  gSplit = num(script.get("splitWrites"), 0);
  if (const uint64_t size = num(script.get("pipeSize"), 0)) (void)::fcntl(1, F_SETPIPE_SZ, static_cast<int>(size));
  const uint64_t exitAfter = num(script.get("exitAfterFrames"), 0);
  uint64_t received = 0;
  std::vector<QzmFrame> held;
  FrameParser parser;
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    for (const QzmFrame& f : parser.append(std::span<const uint8_t>(buf, static_cast<size_t>(n)))) {
      if (log) {
        std::fprintf(log, "%s %u %s\n", std::string(name(f.type)).c_str(), f.requestId, hex(f.payload).c_str());
        std::fflush(log);
      }
      for (const QzmFrame& h : held) answer(script, h);
      held.clear();
      if (script.listed("holdUntilNext", f.type))
        held.push_back(f);
      else
        answer(script, f);
      if (exitAfter && ++received >= exitAfter) return 0;
    }
  }
}
