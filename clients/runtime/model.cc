#include "clients/runtime/model.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/platform/platform.h"

namespace clients::runtime {
namespace {

const char* At(const void* obj, uint32_t off) { return static_cast<const char*>(obj) + off; }
char* At(void* obj, uint32_t off) { return static_cast<char*>(obj) + off; }

// The content of a key node, without copying when it has no escapes.
std::string_view KeyText(const JNode& k, std::string& scratch) {
  if (!k.escaped) return k.text.substr(1, k.text.size() - 2);
  scratch = StringValue(k);
  return scratch;
}

// A field's key against a member's, in string_view order, without measuring
// the key first.
int CompareKey(const char* field_key, std::string_view key) {
  for (size_t i = 0; i < key.size(); ++i) {
    const auto f = static_cast<unsigned char>(field_key[i]);
    if (f == 0) return -1;
    const auto k = static_cast<unsigned char>(key[i]);
    if (f != k) return f < k ? -1 : 1;
  }
  return field_key[key.size()] == 0 ? 0 : 1;
}

bool IsKey(const char* field_key, std::string_view key) { return CompareKey(field_key, key) == 0; }

// The field whose key `key` is exactly, or -1.
int ExactField(const RecordDesc& d, std::string_view key) {
  const uint16_t* lo = d.sorted;
  const uint16_t* hi = d.sorted + d.count;
  auto it =
      std::lower_bound(lo, hi, key, [&](uint16_t i, std::string_view k) { return CompareKey(d.fields[i].key, k) < 0; });
  return it != hi && IsKey(d.fields[*it].key, key) ? *it : -1;
}

bool ExactlyDeclared(const RecordDesc& d, std::string_view key) { return ExactField(d, key) >= 0; }

// The fields that the members of the record last decoded of each kind named,
// by position: the records of a list tend to hold the same keys in the same
// order, so a member is usually matched by one comparison. Only an exact key
// is taken from it; anything else is looked up as ever.
struct FieldHints {
  static constexpr size_t kRecords = 64, kMembers = 48;
  struct Entry {
    const RecordDesc* desc = nullptr;
    uint16_t field[kMembers];
    uint16_t length[kMembers];  // of that field's key, so a comparison is one memcmp
  };
  Entry entries[kRecords];

  Entry& For(const RecordDesc& d) {
    Entry& e = entries[(reinterpret_cast<uintptr_t>(&d) >> 4) % kRecords];
    if (e.desc != &d) {
      e.desc = &d;
      std::fill(std::begin(e.field), std::end(e.field), uint16_t{0xFFFF});
      std::fill(std::begin(e.length), std::end(e.length), uint16_t{0});
    }
    return e;
  }
};
thread_local FieldHints t_hints;

bool IsIntegerText(std::string_view s) { return s.find_first_of(".eE") == std::string_view::npos; }

}  // namespace

KeyMatch MatchKey(std::string_view field_key, std::string_view key) {
  if (field_key.size() != key.size()) return KeyMatch::None;
  bool folded = false;
  for (size_t i = 0; i < key.size(); ++i) {
    char x = field_key[i], y = key[i];
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return KeyMatch::None;
    folded = true;
  }
  return folded ? KeyMatch::Folded : KeyMatch::Exact;
}

int MatchField(const RecordDesc& d, std::string_view key) {
  if (int exact = ExactField(d, key); exact >= 0) return exact;
  for (uint32_t i = 0; i < d.count; ++i) {
    if (MatchKey(d.fields[i].key, key) != KeyMatch::None) return static_cast<int>(i);
  }
  return -1;
}

const JNode* FieldMember(const JDoc& doc, const JNode& obj, const RecordDesc& d, int field) {
  if (field < 0 || obj.kind != JKind::Object) return nullptr;
  const JNode* found = nullptr;
  std::string scratch;
  for (uint32_t i = 0; i < obj.count; ++i) {
    if (MatchField(d, KeyText(doc.Key(obj, i), scratch)) == field) found = &doc.Val(obj, i);
  }
  return found;
}

core::Result<std::optional<std::vector<std::string>>> ElementStrings(const ListView& view, std::string_view body,
                                                                     std::string_view key) {
  JDoc doc;
  std::vector<std::string> out;
  out.reserve(view.spans.size());
  std::string scratch;
  for (const auto& span : view.spans) {
    if (auto st = doc.Index(body.substr(span.offset, span.size)); !st) return core::Fail(st.error());
    const JNode& obj = doc.root();
    if (obj.kind != JKind::Object) return std::nullopt;
    const JNode* n = nullptr;
    for (uint32_t i = 0; i < obj.count; ++i) {
      switch (MatchKey(key, KeyText(doc.Key(obj, i), scratch))) {
        case KeyMatch::None: break;
        case KeyMatch::Folded:
          // Which field it fills depends on the record's other keys.
          return std::nullopt;
        case KeyMatch::Exact:
          // Which of the two stands depends on the field's type (a null
          // leaves a plain text as it was).
          if (n != nullptr) return std::nullopt;
          n = &doc.Val(obj, i);
          break;
      }
    }
    if (!n || n->kind == JKind::Null) {
      out.emplace_back();
    } else if (n->kind == JKind::String) {
      out.push_back(StringValue(*n));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

namespace {
// Threads beside the running one pay for themselves only over a long list
// of records, and only as many as a part of it keeps busy.
constexpr uint32_t kAsideElements = 512;
constexpr size_t kAsideBytes = size_t{1} << 20;
constexpr size_t kPartBytes = size_t{256} << 10;
constexpr size_t kPartElements = 128;
}  // namespace

size_t AsideThreads() {
  // Up to three beside this one: past that the walk itself is what is waited on.
  static const size_t n = std::clamp<size_t>(CheckParts() - 1, 1, 3);
  return n;
}

size_t CheckParts() {
  // A part a processor, up to eight; two where there is one, as a part's
  // thread costs little beside the list.
  static const size_t n = std::clamp<size_t>(platform::UsableProcessors(), 2, 8);
  return n;
}

std::vector<uint32_t> SplitPoints(const JDoc& doc, const JNode& list, size_t parts) {
  std::vector<uint32_t> cuts;
  if (list.kind != JKind::Array || list.count < kAsideElements || list.text.size() < kAsideBytes) return cuts;
  parts = std::min({parts, list.text.size() / kPartBytes, size_t{list.count} / kPartElements});
  uint32_t lo = 1;
  for (size_t k = 1; k < parts; ++k) {
    const char* at = list.text.data() + list.text.size() / parts * k;
    uint32_t hi = list.count - 1;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (doc.Elem(list, mid).text.data() < at)
        lo = mid + 1;
      else
        hi = mid;
    }
    // Parts never empty, whatever the elements' sizes.
    if (!cuts.empty() && lo <= cuts.back()) continue;
    cuts.push_back(lo);
  }
  return cuts;
}

void RunParts(size_t parts, const std::function<void(size_t)>& part) {
  std::vector<std::exception_ptr> thrown(parts);
  std::vector<std::thread> others;
  size_t k = 1;
  for (; k < parts; ++k) {
    try {
      others.emplace_back([&, k] {
        try {
          part(k);
        } catch (...) {
          thrown[k] = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No more threads to be had: the parts left run here.
      break;
    }
  }
  auto here = [&](size_t j) {
    try {
      part(j);
    } catch (...) {
      thrown[j] = std::current_exception();
    }
  };
  here(0);
  for (size_t j = k; j < parts; ++j) here(j);
  for (auto& t : others) t.join();
  for (auto& e : thrown)
    if (e) std::rethrow_exception(e);
}

bool BuildsAhead(const ListView& view) {
  if (view.spans.size() < kAsideElements) return false;
  const auto& last = view.spans.back();
  return last.offset + last.size - view.spans.front().offset >= kAsideBytes;
}

core::Status BuildAhead(size_t count, size_t slots, const BuildFn& build, const UseFn& use, size_t aside) {
  // The elements go in batches, an eighth of the slots each; the batches in
  // the slots at once are the ones from `used` on. Every side builds the
  // next batch nobody has taken: the other threads whenever they can, this
  // one while the batch it is to use next is still in the making. A side
  // wakes the others once a batch, not once an element.
  const size_t per = std::max<size_t>(1, slots / 8);
  const size_t ring = std::max<size_t>(1, slots / per);
  const size_t batches = (count + per - 1) / per;
  struct Batch {
    std::atomic<uint32_t> ready{0};  // the number, plus one, of the batch built here
    size_t failed_at = SIZE_MAX;     // the element that failed, before `ready` is set
    core::Status failure = core::Ok();
    std::exception_ptr thrown;
  };
  std::vector<Batch> built(ring);
  alignas(64) std::atomic<uint32_t> taken{0};  // batches some side took to build
  alignas(64) std::atomic<uint32_t> used{0};   // batches used, their slots free
  alignas(64) std::atomic<bool> stop{false};
  // Waits block on a condition variable, not on the atomics themselves:
  // where the platform has no futex, the library's atomic waits can miss a
  // wake-up. The state changes before the mutex is taken, so a waiter that
  // checks it under the mutex either sees the change or is woken after it.
  std::mutex mu;
  std::condition_variable changed;
  auto wake = [&] {
    {
      std::lock_guard<std::mutex> hold(mu);
    }
    changed.notify_all();
  };
  auto wait_until = [&](auto ready) {
    std::unique_lock<std::mutex> hold(mu);
    changed.wait(hold, ready);
  };
  auto make = [&](size_t k, int side) {
    Batch& b = built[k % ring];
    b.failed_at = SIZE_MAX;
    b.failure = core::Ok();
    b.thrown = nullptr;
    for (size_t i = k * per; i < std::min(count, (k + 1) * per); ++i) {
      try {
        auto st = build(i, i % (per * ring), side);
        if (!st) b.failure = std::move(st);
      } catch (...) {
        b.thrown = std::current_exception();
      }
      if (!b.failure || b.thrown) {
        b.failed_at = i;
        break;
      }
    }
    // Once it is ready the batch is the user's, and its room may be taken
    // for the next batch in it: nothing of it is read after this.
    const bool whole = b.failed_at == SIZE_MAX;
    b.ready.store(static_cast<uint32_t>(k + 1), std::memory_order_release);
    wake();
    return whole;
  };
  // Takes batch k when nobody has and its slots are free.
  auto take = [&](uint32_t k) {
    return k < batches && k < used.load(std::memory_order_acquire) + ring &&
           taken.compare_exchange_strong(k, k + 1, std::memory_order_acq_rel);
  };
  auto other_side = [&](int side) {
    for (;;) {
      const uint32_t k = taken.fetch_add(1, std::memory_order_acq_rel);
      if (k >= batches) return;
      wait_until(
          [&] { return stop.load(std::memory_order_acquire) || k < used.load(std::memory_order_acquire) + ring; });
      if (stop.load(std::memory_order_acquire)) return;
      if (!make(k, side)) return;  // nothing after a failure is used
    }
  };
  std::vector<std::thread> others;
  for (size_t side = 1; side <= aside; ++side) {
    try {
      others.emplace_back(other_side, static_cast<int>(side));
    } catch (const std::system_error&) {
      // No more threads to be had: the sides there are take every batch.
      break;
    }
  }
  auto finish = [&] {
    if (others.empty()) return;
    stop.store(true, std::memory_order_release);
    wake();
    for (auto& t : others) t.join();
    others.clear();
  };
  try {
    for (size_t j = 0; j < batches; ++j) {
      Batch& b = built[j % ring];
      for (;;) {
        const uint32_t v = b.ready.load(std::memory_order_acquire);
        if (v == j + 1) break;
        const uint32_t next = taken.load(std::memory_order_acquire);
        if (take(next)) {
          make(next, 0);
          continue;
        }
        // Nothing this side may build: the batch is being built elsewhere.
        wait_until([&] { return b.ready.load(std::memory_order_acquire) != v; });
      }
      const size_t end = std::min({count, (j + 1) * per, b.failed_at});
      for (size_t i = j * per; i < end; ++i) {
        if (auto st = use(i, i % (per * ring)); !st) {
          finish();
          return st;
        }
      }
      if (b.failed_at != SIZE_MAX) {
        finish();
        if (b.thrown) std::rethrow_exception(b.thrown);
        return std::move(b.failure);
      }
      used.store(static_cast<uint32_t>(j + 1), std::memory_order_release);
      wake();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return core::Ok();
}

core::Result<JDoc> ParseDoc(std::string_view data) { return JDoc::ParseLazy(data); }

core::Status DecodeLazy(const JNode& n, DecodeCtx& c, core::Status (*decode)(const JNode&, void*, DecodeCtx&),
                        void* out) {
  // The text was checked when the reply was read; indexing it cannot fail.
  JDoc doc;
  if (auto st = doc.Index(n.text); !st) return st;
  const JDoc* outer = c.doc;
  c.doc = &doc;
  auto st = decode(doc.root(), out, c);
  c.doc = outer;
  return st;
}

core::Status AtStep(core::Status st, DecodeCtx& c, std::string_view step) {
  if (st) return st;
  if (c.path.empty()) {
    c.path = step;
  } else {
    c.path = std::string(step) + (c.path.front() == '[' ? "" : ".") + c.path;
  }
  return st;
}

core::Status WithPath(core::Status st, const DecodeCtx& c) {
  // A fault in a field of the top-level record is named by its own message.
  if (st || c.path.find_first_of(".[") == std::string::npos) return st;
  // The path is made of the reply's keys.
  return core::Fail(core::Said(st.error(), {core::ServiceText(c.path), ": ", st.error()}));
}

core::Status TypeError(const JNode& n, const char* type, const DecodeCtx& c) {
  std::string what = KindName(n.kind);
  // A number is shown as every masker shows one under a secret-looking name
  // ("inputTokens"); a credentials record's values stay out of the message.
  bool secret = std::string_view(c.record ? c.record : "").ends_with("Credentials");
  core::ErrorParts parts{"json: cannot unmarshal " + what};
  if (n.kind == JKind::Number && !secret) {
    parts = NumberQuote(n.text);
    parts.insert(parts.begin(), "json: cannot unmarshal ");
  }
  if (c.record != nullptr && !c.field.empty()) {
    parts.emplace_back(fmt::format(" into field {}.", c.record));
    // The field is named by the reply's key.
    parts.emplace_back(core::ServiceText(std::string(c.field)));
    parts.emplace_back(fmt::format(" of type {}", type));
  } else {
    parts.emplace_back(fmt::format(" into value of type {}", type));
  }
  return core::Fail(core::Said(std::move(parts)));
}

core::Status StringCodec::Decode(const JNode& n, std::string& v, DecodeCtx& c) {
  if (n.kind == JKind::Null) return core::Ok();
  if (n.kind != JKind::String) return TypeError(n, "string", c);
  if (!c.check_only) AssignStringValue(n, v);
  return core::Ok();
}

namespace {
// On the XML path a number or bool arrives as a text; read it as the value.
JNode XmlScalar(const JNode& n, const DecodeCtx& c, JKind want) {
  if (!c.xml || n.kind != JKind::String || n.escaped || n.text.size() < 2) return n;
  std::string_view t = n.text.substr(1, n.text.size() - 2);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  JNode m = n;
  m.text = t;
  if (want == JKind::Bool) {
    if (t != "true" && t != "false") return n;
    m.kind = JKind::Bool;
    m.truth = t == "true";
    return m;
  }
  if (t.empty() || !(t.front() == '-' || (t.front() >= '0' && t.front() <= '9'))) return n;
  m.kind = JKind::Number;
  return m;
}
}  // namespace

core::Status DecodeBool(const JNode& in, bool& v, DecodeCtx& c) {
  JNode n = XmlScalar(in, c, JKind::Bool);
  if (n.kind == JKind::Null) return core::Ok();
  if (n.kind != JKind::Bool) return TypeError(n, "bool", c);
  v = n.truth;
  return core::Ok();
}

core::Status DecodeInt(const JNode& in, int64_t& v, int64_t lo, int64_t hi, const char* type, DecodeCtx& c) {
  JNode n = XmlScalar(in, c, JKind::Number);
  if (n.kind == JKind::Null) return core::Ok();
  if (n.kind != JKind::Number || !IsIntegerText(n.text)) return TypeError(n, type, c);
  int64_t x = 0;
  auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), x);
  if (r.ec != std::errc() || r.ptr != n.text.data() + n.text.size() || x < lo || x > hi) return TypeError(n, type, c);
  v = x;
  return core::Ok();
}

core::Status DecodeFloat32(const JNode& in, float& v, DecodeCtx& c) {
  JNode n = XmlScalar(in, c, JKind::Number);
  if (n.kind == JKind::Null) return core::Ok();
  if (n.kind != JKind::Number) return TypeError(n, "float32", c);
  float x = 0;
  auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), x);
  if (r.ec != std::errc() || r.ptr != n.text.data() + n.text.size() || !std::isfinite(x))
    return TypeError(n, "float32", c);
  v = x;
  return core::Ok();
}

core::Status DecodeFloat64(const JNode& in, double& v, DecodeCtx& c) {
  JNode n = XmlScalar(in, c, JKind::Number);
  if (n.kind == JKind::Null) return core::Ok();
  if (n.kind != JKind::Number) return TypeError(n, "float64", c);
  double x = 0;
  auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), x);
  if (r.ec != std::errc() || r.ptr != n.text.data() + n.text.size() || !std::isfinite(x))
    return TypeError(n, "float64", c);
  v = x;
  return core::Ok();
}

core::Status DecodeTime(const JNode& n, Time& v, DecodeCtx& c) {
  if (n.kind == JKind::Null) return core::Ok();
  if (n.kind != JKind::String) return TypeError(n, "time", c);
  // Only here, where a date-time field is read, is a zoneless time repaired.
  auto t =
      n.escaped ? Time::ParseAssumingUTC(StringValue(n)) : Time::ParseAssumingUTC(n.text.substr(1, n.text.size() - 2));
  if (!t) return core::Fail(t.error());
  v = *t;
  return core::Ok();
}

core::Status EncodeTime(const Time& v, Writer& w) {
  auto s = v.FormatJSON();
  if (!s) return core::Fail(s.error());
  w.Char('"');
  w.Raw(*s);
  w.Char('"');
  return core::Ok();
}

core::Status DecodeAny(const JNode& n, Any& v, DecodeCtx& c) {
  if (n.kind == JKind::Null) {
    v = Any();
    return core::Ok();
  }
  if (c.verified) {
    v = Any::Verified(n.text);
    return core::Ok();
  }
  // The node was read by the depth-limited reader with the rest of the reply.
  auto a = Any::FromReadJSON(n.text);
  if (!a) return core::Fail(a.error());
  v = std::move(*a);
  return core::Ok();
}

void CopyRecord(const RecordDesc& d, void* dst, const void* src) {
  if (dst == src) return;
  for (uint32_t i = 0; i < d.count; ++i)
    d.fields[i].ops->copy(At(dst, d.fields[i].offset), At(src, d.fields[i].offset));
  if (d.extra_offset >= 0) {
    using Extra = std::map<std::string, Any>;
    *reinterpret_cast<Extra*>(At(dst, d.extra_offset)) = *reinterpret_cast<const Extra*>(At(src, d.extra_offset));
  }
}

void MoveRecord(const RecordDesc& d, void* dst, void* src) noexcept {
  if (dst == src) return;
  for (uint32_t i = 0; i < d.count; ++i)
    d.fields[i].ops->move(At(dst, d.fields[i].offset), At(src, d.fields[i].offset));
  if (d.extra_offset >= 0) {
    using Extra = std::map<std::string, Any>;
    *reinterpret_cast<Extra*>(At(dst, d.extra_offset)) = std::move(*reinterpret_cast<Extra*>(At(src, d.extra_offset)));
  }
}

core::Status EncodeRecord(const RecordDesc& d, const void* obj, Writer& w) {
  w.Char('{');
  bool first = true;
  auto field = [&](const FieldDesc& f) -> core::Status {
    const void* p = At(obj, f.offset);
    if (!(f.flags & kAlways) && !f.ops->present(p)) return core::Ok();
    if (!first) w.Char(',');
    first = false;
    w.String(f.key);
    w.Char(':');
    // A value JSON cannot hold (a float that is not finite, a year past
    // 9999) is named by the path of record fields leading to it.
    if (auto st = f.ops->encode(p, w); !st)
      return core::Fail(fmt::format("{}.{}: {}", d.name, f.key, st.error().Text()));
    return core::Ok();
  };
  if (d.extra_offset < 0) {
    for (uint32_t i = 0; i < d.count; ++i) {
      if (auto st = field(d.fields[d.sorted[i]]); !st) return st;
    }
  } else {
    // Extra keys merge in key order; an extra key equal to a declared one
    // replaces the declared value.
    const auto& extra = *reinterpret_cast<const std::map<std::string, Any>*>(At(obj, d.extra_offset));
    auto it = extra.begin();
    auto put_extra = [&](const std::string& k, const Any& v) -> core::Status {
      if (!first) w.Char(',');
      first = false;
      w.String(k);
      w.Char(':');
      return Codec<Any>::Encode(v, w);
    };
    for (uint32_t i = 0; i < d.count; ++i) {
      const FieldDesc& f = d.fields[d.sorted[i]];
      while (it != extra.end() && it->first < std::string_view(f.key)) {
        if (auto st = put_extra(it->first, it->second); !st) return st;
        ++it;
      }
      if (it != extra.end() && it->first == f.key) {
        if (auto st = put_extra(it->first, it->second); !st) return st;
        ++it;
        continue;
      }
      if (auto st = field(f); !st) return st;
    }
    for (; it != extra.end(); ++it) {
      if (auto st = put_extra(it->first, it->second); !st) return st;
    }
  }
  w.Char('}');
  return core::Ok();
}

core::Status DecodeRecord(const RecordDesc& d, const JNode& n, void* obj, DecodeCtx& c) {
  const bool closed = d.strict || std::exchange(c.closed, false);
  if (n.kind == JKind::Null) {
    // A null record reaches its own decoder, whose required-key check then
    // fails; records without one are left as they are.
    if (!d.own_decoder) return core::Ok();
    for (uint32_t i = 0; i < d.count; ++i) {
      if (d.fields[i].flags & kRequired) {
        c.path = d.fields[i].key;
        return core::Fail(fmt::format("no value given for required property {}", d.fields[i].key));
      }
    }
    return core::Ok();
  }
  if (n.kind != JKind::Object) {
    DecodeCtx outer = c;
    return TypeError(n, d.name, outer);
  }
  const JDoc& doc = *c.doc;
  // Match each member to its field first: required keys are checked before
  // anything is decoded.
  int small[64];
  std::vector<int> big;
  int* match = small;
  if (n.count > 64) {
    big.resize(n.count);
    match = big.data();
  }
  std::string scratch;
  bool required_seen[256] = {};
  FieldHints::Entry& hints = t_hints.For(d);
  for (uint32_t i = 0; i < n.count; ++i) {
    std::string_view key = KeyText(doc.Key(n, i), scratch);
    const bool hinted = i < FieldHints::kMembers;
    const uint16_t hint = hinted ? hints.field[i] : uint16_t{0xFFFF};
    bool exact =
        hint < d.count && hints.length[i] == key.size() && std::memcmp(d.fields[hint].key, key.data(), key.size()) == 0;
    if (exact) {
      match[i] = hint;
    } else {
      match[i] = MatchField(d, key);
      exact = match[i] >= 0 && IsKey(d.fields[match[i]].key, key);
      const size_t length = exact ? std::strlen(d.fields[match[i]].key) : 0;
      if (exact && hinted && length <= 0xFFFF) {
        hints.field[i] = static_cast<uint16_t>(match[i]);
        hints.length[i] = static_cast<uint16_t>(length);
      }
    }
    if (exact && match[i] < 256) required_seen[match[i]] = true;
  }
  if (d.own_decoder) {
    for (uint32_t i = 0; i < d.count; ++i) {
      if ((d.fields[i].flags & kRequired) && (i >= 256 || !required_seen[i])) {
        c.path = d.fields[i].key;
        return core::Fail(fmt::format("no value given for required property {}", d.fields[i].key));
      }
    }
  }
  // Undeclared keys of a closed record, after the required-key check.
  if (closed) {
    for (uint32_t i = 0; i < n.count; ++i) {
      if (match[i] < 0) {
        c.path = StringValue(doc.Key(n, i));
        return core::Fail(core::Said({"unknown property \"", core::ServiceText(c.path), "\""}));
      }
    }
  }
  const char* saved_record = c.record;
  std::string_view saved_field = c.field;
  const KindSelect* ks = d.kind_select;
  auto decode_member = [&](uint32_t i) -> core::Status {
    const FieldDesc& f = d.fields[match[i]];
    // A member names its field by a key of the field key's length.
    const std::string_view key(f.key, doc.Key(n, i).escaped ? std::strlen(f.key) : doc.Key(n, i).text.size() - 2);
    c.record = d.name;
    c.field = key;
    c.path.clear();
    auto st = f.ops->decode(doc.Val(n, i), At(obj, f.offset), c);
    if (st) return st;
    return AtStep(std::move(st), c, key);
  };
  if (ks != nullptr) {
    // The kind first, wherever it stands, so an unknown kind reports itself.
    for (uint32_t i = 0; i < n.count; ++i) {
      if (match[i] == ks->kind_field) {
        if (auto st = decode_member(i); !st) return st;
      }
    }
  }
  for (uint32_t i = 0; i < n.count; ++i) {
    if (match[i] < 0) continue;
    if (ks != nullptr && (match[i] == ks->kind_field || match[i] == ks->value_field)) continue;
    if (auto st = decode_member(i); !st) return st;
  }
  if (ks != nullptr) {
    const JNode* kind = nullptr;
    const JNode* value = nullptr;
    for (uint32_t i = 0; i < n.count; ++i) {
      if (match[i] == ks->kind_field) kind = &doc.Val(n, i);
      if (match[i] == ks->value_field) value = &doc.Val(n, i);
    }
    const char* kkey = d.fields[ks->kind_field].key;
    const char* vkey = d.fields[ks->value_field].key;
    if (value != nullptr && kind != nullptr && kind->kind == JKind::String) {
      std::string k = StringValue(*kind);
      int member = -1;
      for (uint32_t i = 0; i < ks->count; ++i) {
        if (k == ks->kinds[i]) member = ks->members[i];
      }
      // These messages name the value property themselves.
      c.path = vkey;
      if (member < 0)
        return core::Fail(
            core::Said({fmt::format("\"{}\" \"", kkey), core::ServiceText(k), fmt::format("\" has no {} kind", vkey)}));
      const std::string misfit = fmt::format("\"{}\" does not fit \"{}\" \"", vkey, kkey);
      if (value->kind != JKind::Object)
        return core::Fail(core::Said({misfit, core::ServiceText(k), "\": expected a JSON object"}));
      void* u = ks->value_slot(obj);
      const MemberDesc& m = ks->value_union->members[member];
      for (uint32_t i = 0; i < ks->value_union->count; ++i)
        ks->value_union->members[i].ops->reset(At(u, ks->value_union->members[i].offset));
      c.record = d.name;
      c.field = vkey;
      if (auto st = m.ops->decode(*value, At(u, m.offset), c); !st) {
        c.path = vkey;
        return core::Fail(core::Said(st.error(), {misfit, core::ServiceText(k), "\": ", st.error()}));
      }
      c.path.clear();
    } else if (value != nullptr) {
      for (uint32_t i = 0; i < n.count; ++i) {
        if (match[i] == ks->value_field) {
          if (auto st = decode_member(i); !st) return st;
        }
      }
    }
  }
  c.record = saved_record;
  c.field = saved_field;
  if (d.extra_offset >= 0) {
    auto& extra = *reinterpret_cast<std::map<std::string, Any>*>(At(obj, d.extra_offset));
    extra.clear();
    for (uint32_t i = 0; i < n.count; ++i) {
      std::string key = StringValue(doc.Key(n, i));
      if (ExactlyDeclared(d, key)) continue;
      Any v;
      if (auto st = DecodeAny(doc.Val(n, i), v, c); !st) return st;
      extra[key] = std::move(v);
    }
  }
  return core::Ok();
}

core::Status EncodeUnion(const UnionDesc& d, const void* obj, Writer& w, bool top) {
  for (uint32_t i = 0; i < d.count; ++i) {
    const void* p = At(obj, d.members[i].offset);
    if (d.members[i].ops->present(p)) return d.members[i].ops->encode(p, w);
  }
  if (top) return core::Ok();
  // A union that reads "{}" as no member writes no member as "{}", so a
  // record holding one writes what it read.
  if (d.empty_braces) {
    w.Raw("{}");
    return core::Ok();
  }
  return core::Fail(fmt::format("json: error calling MarshalJSON for type {}: unexpected end of JSON input", d.name));
}

namespace {

// A member counts when it decodes and does not encode as "{}" (a record
// that took none of the keys).
bool TryMember(const MemberDesc& m, const JNode& n, void* obj, DecodeCtx& c, bool exact = false) {
  void* p = At(obj, m.offset);
  c.closed = exact;
  auto st = m.ops->decode(n, p, c);
  c.closed = false;
  if (!st) {
    m.ops->reset(p);
    c.path.clear();  // a member that does not fit leaves no fault behind
    return false;
  }
  Writer w;
  auto written = m.ops->encode(p, w);
  if (written && w.out() == "{}") {
    m.ops->reset(p);
    return false;
  }
  return true;
}

void ResetMembers(const UnionDesc& d, void* obj) {
  for (uint32_t i = 0; i < d.count; ++i) d.members[i].ops->reset(At(obj, d.members[i].offset));
}

// A union chosen by a key: the member the key's text names; a body whose
// member fails, or whose text names none, goes to the fallback member. No
// result (nullopt) leaves the body to the try-every-member rule.
std::optional<core::Status> SelectMember(const UnionDesc& d, const JNode& n, void* obj, DecodeCtx& c) {
  const JNode* key = c.doc->Find(n, d.discriminator);
  int member = -1;
  if (key != nullptr && key->kind == JKind::String) {
    std::string v = StringValue(*key);
    for (uint32_t i = 0; i < d.mapping_count; ++i) {
      if (v == d.mapping[i].value) member = d.mapping[i].member;
    }
  }
  ResetMembers(d, obj);
  if (member >= 0) {
    void* p = At(obj, d.members[member].offset);
    auto st = d.members[member].ops->decode(n, p, c);
    if (st) return st;
    d.members[member].ops->reset(p);
    std::string path = c.path;
    if (d.fallback < 0 || d.fallback == member || !TryMember(d.members[d.fallback], n, obj, c)) {
      c.path = std::move(path);
      return st;
    }
    return core::Ok();
  }
  if (d.fallback >= 0 && TryMember(d.members[d.fallback], n, obj, c)) return core::Ok();
  return std::nullopt;
}

}  // namespace

core::Status DecodeUnion(const UnionDesc& d, const JNode& n, void* obj, DecodeCtx& c) {
  const char* kind = d.one_of ? "oneOf" : "anyOf";
  if (d.nullable && n.kind == JKind::Object && n.count == 0) return core::Ok();  // {} however spaced
  if (d.select && n.kind == JKind::Object) {
    if (auto st = SelectMember(d, n, obj, c); st.has_value()) return *st;
  } else if (d.discriminator != nullptr && n.kind == JKind::Object) {
    const JNode* key = c.doc->Find(n, d.discriminator);
    if (key != nullptr && key->kind == JKind::String) {
      std::string v = StringValue(*key);
      int member = -1;
      for (uint32_t i = 0; i < d.mapping_count; ++i) {
        if (v == d.mapping[i].value) member = d.mapping[i].member;
      }
      if (member < 0 && !d.kind_fallback) {
        for (uint32_t i = 0; i < d.count; ++i) {
          if (v == d.members[i].name) member = static_cast<int>(i);
        }
      }
      if (member < 0 && !d.kind_fallback)
        return core::Fail(core::Said(
            {fmt::format("data failed to match schemas in {}({}): unknown {} \"", kind, d.name, d.discriminator),
             core::ServiceText(v), "\""}));
      if (member >= 0) {
        for (uint32_t i = 0; i < d.count; ++i) d.members[i].ops->reset(At(obj, d.members[i].offset));
        void* p = At(obj, d.members[member].offset);
        if (auto st = d.members[member].ops->decode(n, p, c); !st) {
          d.members[member].ops->reset(p);
          if (d.kind_fallback) {
            c.path.clear();
            return core::Fail(fmt::format("data failed to match schemas in {}({})", kind, d.name));
          }
          return st;
        }
        return core::Ok();
      }
    }
  }
  c.path.clear();
  if (!d.one_of) {
    for (uint32_t i = 0; i < d.count; ++i) {
      if (TryMember(d.members[i], n, obj, c, d.exact)) return core::Ok();
    }
    return core::Fail(fmt::format("data failed to match schemas in anyOf({})", d.name));
  }
  int matched = 0;
  for (uint32_t i = 0; i < d.count; ++i) {
    if (TryMember(d.members[i], n, obj, c, d.exact)) ++matched;
  }
  if (matched == 1) return core::Ok();
  for (uint32_t i = 0; i < d.count; ++i) d.members[i].ops->reset(At(obj, d.members[i].offset));
  if (matched == 0) return core::Fail(fmt::format("data failed to match schemas in oneOf({})", d.name));
  return core::Fail(fmt::format("data matches more than one schema in oneOf({})", d.name));
}

bool EnumAllowed(const EnumDesc& d, std::string_view v) {
  for (uint32_t i = 0; i < d.count; ++i) {
    if (v == d.values[i]) return true;
  }
  return false;
}

core::Status DecodeEnum(const EnumDesc& d, const JNode& n, std::string& v, DecodeCtx& c) {
  std::string text;
  if (n.kind == JKind::String) {
    text = StringValue(n);
  } else if (n.kind != JKind::Null) {
    return TypeError(n, "string", c);
  }
  if (!EnumAllowed(d, text))
    return core::Fail(core::Said({core::ServiceText(text), fmt::format(" is not a valid {}", d.name)}));
  v = std::move(text);
  return core::Ok();
}

core::Result<std::string> EnumFromValue(const EnumDesc& d, std::string_view v) {
  if (EnumAllowed(d, v)) return std::string(v);
  std::string list = "[";
  for (uint32_t i = 0; i < d.count; ++i) {
    if (i) list += ' ';
    list += d.values[i];
  }
  list += ']';
  return core::Fail(core::Said({"invalid value '", core::ServiceText(std::string(v)),
                                fmt::format("' for {}: valid values are {}", d.name, list)}));
}

core::Result<nlohmann::json> RecordToMap(const RecordDesc& d, const void* obj) {
  Writer w;
  if (auto st = EncodeRecord(d, obj, w); !st) return core::Fail(st.error());
  try {
    return nlohmann::json::parse(w.out());
  } catch (const std::bad_alloc&) {
    throw;  // said by the caller, naming the reply
  } catch (const std::exception& e) {
    return core::Fail(e.what());
  }
}

}  // namespace clients::runtime
