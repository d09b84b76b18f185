#pragma once
// A few values kept by the key they were computed from. A plan repeats some
// computations with the same few inputs over and over (the decay factors of
// a stop minute, of the legs between stops); keeping the last few answers
// spares recomputing them. A lookup compares the whole key, so a kept value
// is the very one the computation gives for that key; a new key replaces the
// one kept longest. Not for several threads at once: callers keep one per
// thread.
#include <array>
#include <cstddef>

namespace quorvane::deco {

template <class Key, class Value, std::size_t N>
class RecentValues {
 public:
  // The value of `key`, made by `compute(value)` unless kept.
  template <class Compute>
  const Value& of(const Key& key, Compute&& compute) {
    for (const Entry& e : entries_) {
      if (e.known && e.key == key) return e.value;
    }
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % N;
    e.known = false;  // until the new value is whole
    compute(e.value);
    e.key = key;
    e.known = true;
    return e.value;
  }

 private:
  struct Entry {
    bool known = false;
    Key key{};
    Value value{};
  };
  std::array<Entry, N> entries_{};
  std::size_t next_ = 0;
};

}  // namespace quorvane::deco
