#pragma once
// Generational arenas: a handle is (slot index, version). Slot 0 is never
// handed out; a slot's version is odd while it is occupied and even while it
// is free, so the handle of a freed slot never matches again.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "layout_engine/fatal.hpp"

namespace quarn_wm::layout {

template <class Tag>
struct Handle {
  std::uint32_t idx = 0;
  std::uint32_t version = 0;  // 0: absent
  bool present() const { return version != 0; }
  explicit operator bool() const { return present(); }
  bool operator==(const Handle&) const = default;
  auto operator<=>(const Handle&) const = default;
  // version × 2^32 + index, the form the layout-state query reports.
  std::uint64_t packed() const { return (std::uint64_t(version) << 32) | idx; }
};

template <class Tag>
std::string debug_text(Handle<Tag> h) {
  return fmt::format("{}({}v{})", Tag::kName, h.idx, h.version);
}

template <class T, class H>
class GenArena {
 public:
  GenArena() { slots_.push_back(Slot{}); }

  H insert(T value) {
    std::uint32_t idx;
    if (free_head_ != 0) {
      idx = free_head_;
      Slot& s = slots_[idx];
      free_head_ = s.next_free;
      s.version += 1;
      s.value = std::move(value);
    } else {
      if (slots_.size() >= 0xFFFFFFFFull) fatal("arena is full: no slot index left");
      idx = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back(Slot{1, 0, std::move(value)});
    }
    ++count_;
    return H{idx, slots_[idx].version};
  }

  bool remove(H h) {
    if (!contains(h)) return false;
    Slot& s = slots_[h.idx];
    s.version += 1;
    s.value = T{};
    s.next_free = free_head_;
    free_head_ = h.idx;
    --count_;
    return true;
  }

  bool contains(H h) const {
    return h.idx != 0 && h.idx < slots_.size() && slots_[h.idx].version == h.version && (h.version & 1u);
  }
  T* get(H h) { return contains(h) ? &slots_[h.idx].value : nullptr; }
  const T* get(H h) const { return contains(h) ? &slots_[h.idx].value : nullptr; }

  std::size_t size() const { return count_; }
  // Every live handle in slot order.
  std::vector<H> handles() const {
    std::vector<H> out;
    out.reserve(count_);
    for (std::uint32_t i = 1; i < slots_.size(); ++i)
      if (slots_[i].version & 1u) out.push_back(H{i, slots_[i].version});
    return out;
  }
  // Whether `pred` holds for a live element, asked in slot order until one does.
  template <class F>
  bool any_of(F&& pred) const {
    for (std::uint32_t i = 1; i < slots_.size(); ++i)
      if ((slots_[i].version & 1u) && pred(slots_[i].value)) return true;
    return false;
  }
  // Slot capacity including the sentinel (the index space in use).
  std::size_t slot_count() const { return slots_.size(); }

  // Every slot from 0 on with its version and its element (null while vacant),
  // for writing the arena out whole.
  template <class F>
  void for_each_slot(F&& f) const {
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
      f(i, slots_[i].version, (slots_[i].version & 1u) ? &slots_[i].value : nullptr);
  }

  // Rebuilds the arena from its slots as written out: each slot's version,
  // with an element exactly for the odd ones (the caller checked that, and
  // that slot 0 is vacant). Vacant slots keep their versions; the free chain
  // runs from the highest vacant slot down, so the next insert fills it.
  static GenArena from_slots(std::vector<std::pair<std::uint32_t, std::optional<T>>> slots) {
    GenArena a;
    a.slots_.clear();
    a.slots_.reserve(slots.size());
    for (auto& [version, value] : slots) a.slots_.push_back(Slot{version, 0, value ? std::move(*value) : T{}});
    if (a.slots_.empty()) a.slots_.push_back(Slot{});
    a.slots_[0].version = 0;
    for (std::uint32_t i = 1; i < a.slots_.size(); ++i) {
      Slot& s = a.slots_[i];
      if (s.version & 1u) {
        ++a.count_;
      } else {
        s.next_free = a.free_head_;
        a.free_head_ = i;
      }
    }
    return a;
  }

 private:
  struct Slot {
    std::uint32_t version = 0;
    std::uint32_t next_free = 0;
    T value{};
  };
  std::vector<Slot> slots_;
  std::uint32_t free_head_ = 0;
  std::size_t count_ = 0;
};

// Values keyed by the handles of one arena, stored by slot index; a value
// stored under an older version of the slot reads as absent.
template <class H, class T>
class SecondaryMap {
 public:
  T* get(H h) {
    if (h.idx >= entries_.size()) return nullptr;
    Entry& e = entries_[h.idx];
    return e.present && e.version == h.version ? &e.value : nullptr;
  }
  const T* get(H h) const { return const_cast<SecondaryMap*>(this)->get(h); }
  bool contains(H h) const { return get(h) != nullptr; }

  T& insert(H h, T value) {
    if (h.idx >= entries_.size()) entries_.resize(std::size_t(h.idx) + 1);
    Entry& e = entries_[h.idx];
    if (!(e.present && e.version == h.version)) ++count_;
    e.present = true;
    e.version = h.version;
    e.value = std::move(value);
    return e.value;
  }

  bool erase(H h) {
    if (!contains(h)) return false;
    Entry& e = entries_[h.idx];
    e.present = false;
    e.value = T{};
    --count_;
    return true;
  }

  std::size_t size() const { return count_; }

  template <class F>
  void for_each(F&& f) const {
    for (std::uint32_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].present) f(H{i, entries_[i].version}, entries_[i].value);
  }

  // Every slot from 0 on, at least the reserved slot 0, with the version and
  // value of an occupied one (null while vacant), for writing the map out.
  template <class F>
  void for_each_slot(F&& f) const {
    if (entries_.empty()) f(std::uint32_t{0}, std::uint32_t{0}, static_cast<const T*>(nullptr));
    for (std::uint32_t i = 0; i < entries_.size(); ++i)
      f(i, entries_[i].present ? entries_[i].version : 0u, entries_[i].present ? &entries_[i].value : nullptr);
  }

  // Rebuilds the map from its slots as written out (an element with its key
  // version, or nothing); the number of slots is kept.
  static SecondaryMap from_slots(std::vector<std::pair<std::uint32_t, std::optional<T>>> slots) {
    SecondaryMap m;
    m.entries_.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].second) continue;
      m.entries_[i] = Entry{true, slots[i].first, std::move(*slots[i].second)};
      ++m.count_;
    }
    return m;
  }

 private:
  struct Entry {
    bool present = false;
    std::uint32_t version = 0;
    T value{};
  };
  std::vector<Entry> entries_;
  std::size_t count_ = 0;
};

}  // namespace quarn_wm::layout

template <class Tag>
struct std::hash<quarn_wm::layout::Handle<Tag>> {
  std::size_t operator()(const quarn_wm::layout::Handle<Tag>& h) const noexcept {
    return std::hash<std::uint64_t>{}(h.packed());
  }
};
