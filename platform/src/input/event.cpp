#include "platform/input/event.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace velmora::platform::input {

namespace {
// The pseudo-fields of the flags, timestamp and location.
bool pseudo(uint32_t f) { return f >= field::flagsRecord && f <= field::locationY; }
int64_t truncated(double d) { return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0; }
}  // namespace

Event Event::keyboard(uint16_t keyCode, bool down) {
  Event e;
  e.type_ = down ? type::keyDown : type::keyUp;
  e.setIntegerField(field::keyboardKeycode, keyCode);
  return e;
}

Event Event::ofType(uint32_t t, Point location) {
  Event e;
  e.type_ = t;
  e.location_ = location;
  return e;
}

const Event::Value* Event::find(uint32_t f) const {
  auto it = std::lower_bound(fields_.begin(), fields_.end(), f, [](const auto& p, uint32_t k) { return p.first < k; });
  return it != fields_.end() && it->first == f ? &it->second : nullptr;
}

void Event::put(uint32_t f, Value v) {
  auto it = std::lower_bound(fields_.begin(), fields_.end(), f, [](const auto& p, uint32_t k) { return p.first < k; });
  if (it != fields_.end() && it->first == f)
    it->second = std::move(v);
  else
    fields_.insert(it, {f, std::move(v)});
}

bool Event::hasField(uint32_t f) const { return f == field::eventType || pseudo(f) || find(f) != nullptr; }

int64_t Event::integerField(uint32_t f) const {
  if (f == field::eventType) return type_;
  if (f == field::flagsRecord) return static_cast<int64_t>(flags_);
  if (f == field::timestampRecord) return static_cast<int64_t>(timestamp_);
  if (pseudo(f)) return truncated(f == field::locationX ? location_.x : location_.y);
  const Value* v = find(f);
  if (!v) return 0;
  if (auto* i = std::get_if<int64_t>(v)) return *i;
  if (auto* d = std::get_if<double>(v)) return truncated(*d);
  return 0;
}

double Event::doubleField(uint32_t f) const {
  if (f == field::eventType) return type_;
  if (f == field::locationX) return location_.x;
  if (f == field::locationY) return location_.y;
  if (pseudo(f)) return static_cast<double>(integerField(f));
  const Value* v = find(f);
  if (!v) return 0;
  if (auto* d = std::get_if<double>(v)) return *d;
  if (auto* i = std::get_if<int64_t>(v)) return static_cast<double>(*i);
  return 0;
}

std::optional<std::vector<uint8_t>> Event::rawField(uint32_t f) const {
  const Value* v = find(f);
  if (!v) return std::nullopt;
  if (auto* r = std::get_if<std::vector<uint8_t>>(v)) return *r;
  return std::nullopt;
}

void Event::setIntegerField(uint32_t f, int64_t value) {
  if (f == field::eventType) {
    type_ = static_cast<uint32_t>(value);
  } else if (f == field::flagsRecord) {
    flags_ = static_cast<uint64_t>(value);
  } else if (f == field::timestampRecord) {
    timestamp_ = static_cast<uint64_t>(value);
  } else if (pseudo(f)) {
    (f == field::locationX ? location_.x : location_.y) = static_cast<double>(value);
  } else {
    put(f, value);
  }
}

void Event::setDoubleField(uint32_t f, double value) {
  if (f == field::eventType) {
    type_ = std::isfinite(value) && value >= 0 && value <= 4294967295.0 ? static_cast<uint32_t>(value) : 0;
  } else if (f == field::locationX || f == field::locationY) {
    (f == field::locationX ? location_.x : location_.y) = value;
  } else if (pseudo(f)) {
    setIntegerField(f, std::isfinite(value) && value >= 0 && value < 1.8e19
                           ? static_cast<int64_t>(static_cast<uint64_t>(value))
                           : 0);
  } else {
    put(f, value);
  }
}

bool Event::setRawField(uint32_t f, std::vector<uint8_t> bytes) {
  if (f == field::eventType || pseudo(f) || bytes.size() == 1 || bytes.size() > kMaxRawField) return false;
  put(f, std::move(bytes));
  return true;
}

// ---- serialised form ---------------------------------------------------------

namespace {

constexpr uint32_t kHeader = 2;
constexpr uint16_t kTypeInteger = 0xC000;  // key type 11
constexpr uint16_t kTypeFour = 0x4000;     // key type 01
constexpr uint16_t kTypeBits = 0xC000;
constexpr uint16_t kFieldBits = 0x3FFF;

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

uint64_t getBigEndian(std::span<const uint8_t> b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}

void writeInteger(std::vector<uint8_t>& out, uint32_t f, uint64_t v) {
  put16(out, 2);
  put16(out, static_cast<uint16_t>(kTypeInteger | f));
  put64(out, v);
}

void writeDouble(std::vector<uint8_t>& out, uint32_t f, double v) {
  put16(out, 1);
  put16(out, static_cast<uint16_t>(f));
  put64(out, std::bit_cast<uint64_t>(v));
}

}  // namespace

Result<std::vector<uint8_t>> serialize(const Event& event) {
  // Every field number, the type and the pseudo-fields included, in order.
  std::vector<std::pair<uint32_t, Event::Value>> all(event.fields().begin(), event.fields().end());
  all.emplace_back(field::eventType, int64_t(event.type()));
  all.emplace_back(field::flagsRecord, static_cast<int64_t>(event.flags()));
  all.emplace_back(field::timestampRecord, static_cast<int64_t>(event.timestamp()));
  all.emplace_back(field::locationX, event.location().x);
  all.emplace_back(field::locationY, event.location().y);
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint8_t> out;
  put32(out, kHeader);
  for (const auto& [f, v] : all) {
    if (f > kFieldBits) return fail(fmt::format("field {} does not fit the serialised form", f));
    if (auto* i = std::get_if<int64_t>(&v)) {
      writeInteger(out, f, static_cast<uint64_t>(*i));
    } else if (auto* d = std::get_if<double>(&v)) {
      writeDouble(out, f, *d);
    } else {
      const auto& raw = std::get<std::vector<uint8_t>>(v);
      if (raw.size() == 1 || raw.size() > kMaxRawField)
        return fail(fmt::format("raw field {} of {} bytes cannot be serialised", f, raw.size()));
      put16(out, static_cast<uint16_t>(raw.size()));
      put16(out, static_cast<uint16_t>(f));
      out.insert(out.end(), raw.begin(), raw.end());
    }
  }
  return out;
}

Result<Event> deserialize(std::span<const uint8_t> b) {
  if (b.size() < 4) return fail("event data: shorter than its header");
  if (getBigEndian(b, 0, 4) != kHeader)
    return fail(fmt::format("event data: header {} is not 2", getBigEndian(b, 0, 4)));
  Event e;
  size_t at = 4;
  while (at < b.size()) {
    if (b.size() - at < 4) return fail(fmt::format("event data: record at {} cut short", at));
    uint16_t kind = static_cast<uint16_t>(getBigEndian(b, at, 2));
    uint16_t key = static_cast<uint16_t>(getBigEndian(b, at + 2, 2));
    uint32_t f = key & kFieldBits;
    uint16_t keyType = key & kTypeBits;
    size_t start = at;
    at += 4;
    auto need = [&](size_t n) { return b.size() - at >= n; };
    std::optional<int64_t> integer;
    std::optional<double> real;
    std::optional<std::vector<uint8_t>> raw;
    if (keyType == kTypeInteger) {
      if (kind != 1 && kind != 2) return fail(fmt::format("event data: record at {} has integer kind {}", start, kind));
      size_t n = kind == 1 ? 4 : 8;
      if (!need(n)) return fail(fmt::format("event data: record at {} cut short", start));
      uint64_t v = getBigEndian(b, at, n);
      integer = n == 4 ? static_cast<int64_t>(static_cast<int32_t>(v)) : static_cast<int64_t>(v);
      at += n;
    } else if (keyType == kTypeFour) {
      if (kind != 1) return fail(fmt::format("event data: record at {} has kind {} for a 4-byte value", start, kind));
      if (!need(4)) return fail(fmt::format("event data: record at {} cut short", start));
      real = std::bit_cast<float>(static_cast<uint32_t>(getBigEndian(b, at, 4)));
      at += 4;
    } else if (keyType == 0) {
      size_t n = kind == 1 ? 8 : kind;
      if (!need(n)) return fail(fmt::format("event data: record at {} cut short", start));
      if (kind == 1)
        real = std::bit_cast<double>(getBigEndian(b, at, 8));
      else
        raw.emplace(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    } else {
      return fail(fmt::format("event data: record at {} has key type 10", start));
    }
    if (raw && (pseudo(f) || f == field::eventType))
      return fail(fmt::format("event data: field {} holds raw bytes", f));
    if (integer)
      e.setIntegerField(f, *integer);
    else if (real)
      e.setDoubleField(f, *real);
    else
      e.setRawField(f, std::move(*raw));  // kind 1 never comes here, so the length fits
  }
  return e;
}

}  // namespace velmora::platform::input
