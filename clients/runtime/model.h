// The model engine shared by every generated client. A generated model is a
// small class whose fields are described by a static table (JSON key, field
// name, storage offset, type operations, flags); encoding and decoding walk
// that table here, so each model costs a table, not pages of code.
//
// Storage by field kind:
//   required value            T
//   required list or map      std::optional<L>      (never set: written as null)
//   optional value/list/map   std::optional<T>
//   optional record or union  runtime::Box<T>       (so is a required one inside a reference cycle)
//   any JSON value            runtime::Any          (its text)
//   nullable                  runtime::Nullable<T>  (unset, null, or a value; records and unions boxed)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "clients/runtime/json.h"
#include "clients/runtime/time.h"
#include "internal/core/error.h"

namespace clients::runtime {

// ---- value holders -------------------------------------------------------

// An optional value on the heap, for fields whose type contains the record
// itself. Behaves like std::optional.
template <class T>
class Box {
 public:
  Box() = default;
  Box(std::nullopt_t) {}
  Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  Box& operator=(T v) {
    p_ = std::make_unique<T>(std::move(v));
    return *this;
  }
  Box& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }
  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  const T& value() const { return *p_; }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

// A value that can be unset (not sent), set to null, or set to a value.
// With the default store the value sits in place beside both flags (a
// std::optional would add a flag and its padding to every field of every
// record of a long list); a Box store keeps it on the heap.
template <class T, class Store = std::optional<T>>
class Nullable {
 public:
  Nullable() = default;
  // A set wrapper (NewNullable<Type> of the other clients).
  Nullable(std::optional<T> v) : isSet_(true) { Assign(std::move(v)); }

  // The value; nullptr when unset or null.
  const T* Get() const {
    if constexpr (kInPlace)
      return has_ ? &value_ : nullptr;
    else
      return value_.has_value() ? &*value_ : nullptr;
  }
  void Set(std::optional<T> v) {
    Assign(std::move(v));
    isSet_ = true;
  }
  bool IsSet() const { return isSet_; }
  void Unset() {
    Clear();
    isSet_ = false;
  }
  core::Result<std::string> MarshalJSON() const;
  core::Status UnmarshalJSON(std::string_view data);

  // engine access: set, and the value to decode into (made present)
  T& Emplace() {
    isSet_ = true;
    if constexpr (kInPlace) {
      has_ = true;
      return value_;
    } else {
      if (!value_) value_.emplace();
      return *value_;
    }
  }
  void SetNull() {
    Clear();
    isSet_ = true;
  }

 private:
  static constexpr bool kInPlace = std::is_same_v<Store, std::optional<T>>;
  // Taken by reference: an absent optional is never moved, so no empty
  // payload is read.
  void Assign(std::optional<T>&& v) {
    if (!v) return Clear();
    if constexpr (kInPlace) {
      value_ = std::move(*v);
      has_ = true;
    } else {
      value_ = std::move(*v);
    }
  }
  void Clear() {
    if constexpr (kInPlace) {
      // An absent value is kept as the zero value, so no text outlives it.
      value_ = T{};
      has_ = false;
    } else {
      value_.reset();
    }
  }
  std::conditional_t<kInPlace, T, Store> value_{};
  bool has_ = false;  // in place only
  bool isSet_ = false;
};

// Base of every enumeration: the text as received (decoding checks it;
// encoding writes it unchecked).
class EnumBase {
 public:
  EnumBase() = default;
  EnumBase(std::string v) : value_(std::move(v)) {}
  EnumBase(const char* v) : value_(v) {}
  EnumBase(std::string_view v) : value_(v) {}
  const std::string& String() const { return value_; }
  operator std::string_view() const { return value_; }
  bool operator==(const EnumBase& o) const { return value_ == o.value_; }
  bool operator==(std::string_view o) const { return value_ == o; }
  bool operator<(const EnumBase& o) const { return value_ < o.value_; }
  std::string& raw() { return value_; }

 protected:
  std::string value_;
};

// ---- descriptors ---------------------------------------------------------

// The elements of one list of a reply, checked as they would be decoded but
// not built: a long page then costs its text, not its text plus its records.
// The decoder keeps where each element's text lies in the body; EachElement
// builds them one at a time, into one reused record.
struct ListView {
  const JNode* node = nullptr;  // the list, while the reply is decoded
  const char* base = nullptr;   // the body's first byte, while decoded
  bool engaged = false;         // the list was met and checked
  struct Span {
    size_t offset;
    size_t size;
  };
  std::vector<Span> spans;
  size_t size() const { return spans.size(); }
};

struct DecodeCtx {
  const JDoc* doc = nullptr;
  const char* record = nullptr;  // for messages: "Project"
  std::string_view field;        // and "name"
  bool xml = false;              // XML leaves are texts: numbers, bools and lists read from them
  // Where the last fault lies below the value being decoded ("children[0].id"),
  // built step by step while the failure travels outwards.
  std::string path;
  bool closed = false;       // the next record decoded refuses keys it does not name
  ListView* view = nullptr;  // the list left unbuilt, if any
  // The text decoded once already: its free values are taken as they are.
  bool verified = false;
  // Decoded only for its faults, the value then dropped: texts are not built.
  bool check_only = false;
};

// Adds one step (a key, or "[3]" for a list element) in front of the fault's
// path when `st` failed.
core::Status AtStep(core::Status st, DecodeCtx& c, std::string_view step);
// The failure of a whole decode: a fault below the top-level value is named
// by its path in front of the message ("children[0].id: ...").
core::Status WithPath(core::Status st, const DecodeCtx& c);

struct TypeOps {
  core::Status (*encode)(const void* p, Writer& w);
  core::Status (*decode)(const JNode& n, void* p, DecodeCtx& c);
  bool (*present)(const void* p);  // the absence rule
  void (*reset)(void* p);
  void (*copy)(void* dst, const void* src);  // assignment
  void (*move)(void* dst, void* src);
};

enum FieldFlags : uint8_t {
  kRequired = 1,  // key checked on decoding
  kAlways = 2,    // written even when absent (null / zero value)
};

struct FieldDesc {
  const char* key;
  const char* name;
  uint32_t offset;
  const TypeOps* ops;
  uint8_t flags;
};

struct UnionDesc;

// An envelope whose kind property names the member its union-typed value
// property holds: the value is decoded as that member only.
struct KindSelect {
  uint16_t kind_field;
  uint16_t value_field;
  const UnionDesc* value_union;
  void* (*value_slot)(void* obj);  // the union object of the value field, made present
  const char* const* kinds;
  const uint16_t* members;  // member index per kind text
  uint32_t count;
};

struct RecordDesc {
  const char* name;
  const FieldDesc* fields;
  uint32_t count;
  const uint16_t* sorted;  // field indices in ascending byte order of keys
  bool own_decoder;        // required keys or extra keys: whole-record decoding
  int32_t extra_offset;    // offset of std::map<std::string, Any>, or -1
  bool strict = false;     // undeclared keys are refused
  const KindSelect* kind_select = nullptr;
};

struct MemberDesc {
  const char* name;
  uint32_t offset;
  const TypeOps* ops;  // of the member's optional slot
};

struct DiscriminatorEntry {
  const char* value;
  uint16_t member;
};

struct UnionDesc {
  const char* name;
  bool one_of;
  const MemberDesc* members;
  uint32_t count;
  const char* discriminator;  // property naming the kind, or nullptr
  const DiscriminatorEntry* mapping;
  uint32_t mapping_count;
  bool nullable = false;  // "{}" decodes to no member
  // The kind is a hint: a kind the mapping lacks tries every member, and a
  // named member that fails gives the union's no-match message.
  bool kind_fallback = false;
  // Member that keeps a body whose key names no mapped member, or -1.
  int32_t fallback = -1;
  // The key selects: a text it does not map goes to the fallback member,
  // then to the try-every-member rule, instead of failing.
  bool select = false;
  bool empty_braces = false;  // no member is written as {} inside a model
  // Trying every member, a record member counts only when it names every key
  // of the body (the records themselves ignore keys they do not name).
  bool exact = false;
};

struct EnumDesc {
  const char* name;
  const char* const* values;
  uint32_t count;
};

// Which field a member's key names, the one rule of the decoder and of every
// reader of a reply's raw text: the field whose key it is exactly, else the
// first whose key it equals but for ASCII letter case; of several members
// naming one field, the last is the one decoded.
enum class KeyMatch : uint8_t { None, Folded, Exact };
KeyMatch MatchKey(std::string_view field_key, std::string_view key);
// The field of `d` that `key` names, or -1.
int MatchField(const RecordDesc& d, std::string_view key);
// The member of the object `obj` whose value the decoder puts into field
// `field` of `d`, or nullptr when no member names it.
const JNode* FieldMember(const JDoc& doc, const JNode& obj, const RecordDesc& d, int field);

core::Status EncodeRecord(const RecordDesc& d, const void* obj, Writer& w);
// Field-wise assignment through the table: the records' copy and move members
// call these instead of each spelling out the copies of every nested type.
void CopyRecord(const RecordDesc& d, void* dst, const void* src);
void MoveRecord(const RecordDesc& d, void* dst, void* src) noexcept;
core::Status DecodeRecord(const RecordDesc& d, const JNode& n, void* obj, DecodeCtx& c);
core::Status EncodeUnion(const UnionDesc& d, const void* obj, Writer& w, bool top);
core::Status DecodeUnion(const UnionDesc& d, const JNode& n, void* obj, DecodeCtx& c);
core::Status DecodeEnum(const EnumDesc& d, const JNode& n, std::string& v, DecodeCtx& c);
bool EnumAllowed(const EnumDesc& d, std::string_view v);
core::Result<std::string> EnumFromValue(const EnumDesc& d, std::string_view v);
core::Result<nlohmann::json> RecordToMap(const RecordDesc& d, const void* obj);
core::Status TypeError(const JNode& n, const char* type, const DecodeCtx& c);
// Reads a reply for decoding: list elements stay lazy (see JDoc::ParseLazy).
core::Result<JDoc> ParseDoc(std::string_view data);
// Decodes a lazy list element through `decode`, over a tree of that element
// alone, freed when it is done.
core::Status DecodeLazy(const JNode& n, DecodeCtx& c, core::Status (*decode)(const JNode&, void*, DecodeCtx&),
                        void* out);

// ---- codecs --------------------------------------------------------------

template <class T>
concept RecordModel = requires { T::RecordDescriptor(); };
template <class T>
concept UnionModel = requires { T::UnionDescriptor(); };
template <class T>
concept EnumModel = std::is_base_of_v<EnumBase, T> && requires { T::EnumDescriptor(); };

template <class T>
struct Codec;
template <class T>
core::Status DecodeFn(const JNode& n, void* p, DecodeCtx& c);

struct StringCodec {
  static core::Status Decode(const JNode& n, std::string& v, DecodeCtx& c);
};
template <>
struct Codec<std::string> {
  static core::Status Encode(const std::string& v, Writer& w) {
    w.String(v);
    return core::Ok();
  }
  static core::Status Decode(const JNode& n, std::string& v, DecodeCtx& c) { return StringCodec::Decode(n, v, c); }
  static bool Present(const std::string&) { return true; }
};

core::Status DecodeBool(const JNode& n, bool& v, DecodeCtx& c);
core::Status DecodeInt(const JNode& n, int64_t& v, int64_t lo, int64_t hi, const char* type, DecodeCtx& c);
core::Status DecodeFloat32(const JNode& n, float& v, DecodeCtx& c);
core::Status DecodeFloat64(const JNode& n, double& v, DecodeCtx& c);
core::Status DecodeTime(const JNode& n, Time& v, DecodeCtx& c);
core::Status DecodeAny(const JNode& n, Any& v, DecodeCtx& c);
core::Status EncodeTime(const Time& v, Writer& w);

template <>
struct Codec<bool> {
  static core::Status Encode(bool v, Writer& w) {
    w.Bool(v);
    return core::Ok();
  }
  static core::Status Decode(const JNode& n, bool& v, DecodeCtx& c) { return DecodeBool(n, v, c); }
  static bool Present(bool) { return true; }
};
template <>
struct Codec<int32_t> {
  static core::Status Encode(int32_t v, Writer& w) {
    w.Int(v);
    return core::Ok();
  }
  static core::Status Decode(const JNode& n, int32_t& v, DecodeCtx& c) {
    int64_t t = v;
    auto st = DecodeInt(n, t, INT32_MIN, INT32_MAX, "int32", c);
    v = static_cast<int32_t>(t);
    return st;
  }
  static bool Present(int32_t) { return true; }
};
template <>
struct Codec<int64_t> {
  static core::Status Encode(int64_t v, Writer& w) {
    w.Int(v);
    return core::Ok();
  }
  static core::Status Decode(const JNode& n, int64_t& v, DecodeCtx& c) {
    return DecodeInt(n, v, INT64_MIN, INT64_MAX, "int64", c);
  }
  static bool Present(int64_t) { return true; }
};
template <>
struct Codec<float> {
  static core::Status Encode(float v, Writer& w) { return w.Float32(v); }
  static core::Status Decode(const JNode& n, float& v, DecodeCtx& c) { return DecodeFloat32(n, v, c); }
  static bool Present(float) { return true; }
};
template <>
struct Codec<double> {
  static core::Status Encode(double v, Writer& w) { return w.Float64(v); }
  static core::Status Decode(const JNode& n, double& v, DecodeCtx& c) { return DecodeFloat64(n, v, c); }
  static bool Present(double) { return true; }
};
template <>
struct Codec<Time> {
  static core::Status Encode(const Time& v, Writer& w) { return EncodeTime(v, w); }
  static core::Status Decode(const JNode& n, Time& v, DecodeCtx& c) { return DecodeTime(n, v, c); }
  static bool Present(const Time&) { return true; }
};
template <>
struct Codec<Any> {
  static core::Status Encode(const Any& v, Writer& w) { return WriteAny(v, w); }
  static core::Status Decode(const JNode& n, Any& v, DecodeCtx& c) { return DecodeAny(n, v, c); }
  static bool Present(const Any& v) { return v.HasValue(); }
};

template <RecordModel T>
struct Codec<T> {
  static core::Status Encode(const T& v, Writer& w) { return EncodeRecord(T::RecordDescriptor(), &v, w); }
  static core::Status Decode(const JNode& n, T& v, DecodeCtx& c) {
    return DecodeRecord(T::RecordDescriptor(), n, &v, c);
  }
  static bool Present(const T&) { return true; }
};
template <UnionModel T>
struct Codec<T> {
  static core::Status Encode(const T& v, Writer& w) { return EncodeUnion(T::UnionDescriptor(), &v, w, false); }
  static core::Status Decode(const JNode& n, T& v, DecodeCtx& c) { return DecodeUnion(T::UnionDescriptor(), n, &v, c); }
  static bool Present(const T&) { return true; }
};
template <EnumModel T>
struct Codec<T> {
  static core::Status Encode(const T& v, Writer& w) {
    w.String(v.String());
    return core::Ok();
  }
  static core::Status Decode(const JNode& n, T& v, DecodeCtx& c) {
    return DecodeEnum(T::EnumDescriptor(), n, v.raw(), c);
  }
  static bool Present(const T&) { return true; }
};

template <class T>
struct Codec<std::optional<T>> {
  static core::Status Encode(const std::optional<T>& v, Writer& w) {
    if (!v) {
      w.Null();
      return core::Ok();
    }
    return Codec<T>::Encode(*v, w);
  }
  static core::Status Decode(const JNode& n, std::optional<T>& v, DecodeCtx& c) {
    if (n.kind == JKind::Null) {
      v.reset();
      return core::Ok();
    }
    if (!v) v.emplace();
    return Codec<T>::Decode(n, *v, c);
  }
  static bool Present(const std::optional<T>& v) { return v.has_value(); }
};
template <class T>
struct Codec<Box<T>> {
  static core::Status Encode(const Box<T>& v, Writer& w) {
    if (!v) {
      w.Null();
      return core::Ok();
    }
    return Codec<T>::Encode(*v, w);
  }
  static core::Status Decode(const JNode& n, Box<T>& v, DecodeCtx& c) {
    if (n.kind == JKind::Null) {
      v.reset();
      return core::Ok();
    }
    if (!v) v.emplace();
    return Codec<T>::Decode(n, *v, c);
  }
  static bool Present(const Box<T>& v) { return v.has_value(); }
};
template <class T, class S>
struct Codec<Nullable<T, S>> {
  static core::Status Encode(const Nullable<T, S>& v, Writer& w) {
    if (const T* p = v.Get()) return Codec<T>::Encode(*p, w);
    w.Null();
    return core::Ok();
  }
  static core::Status Decode(const JNode& n, Nullable<T, S>& v, DecodeCtx& c) {
    if (n.kind == JKind::Null) {
      v.SetNull();
      return core::Ok();
    }
    return Codec<T>::Decode(n, v.Emplace(), c);
  }
  static bool Present(const Nullable<T, S>& v) { return v.IsSet(); }
};
// How many threads beside the running one a long list is built with.
size_t AsideThreads();
// In how many parts at most a long list is checked, each on a thread.
size_t CheckParts();
// Where a list long enough to be checked in parts at once is cut into at
// most `parts` (of about equal text, none empty): the first element of each
// part after the first; none when it is checked whole.
std::vector<uint32_t> SplitPoints(const JDoc& doc, const JNode& list, size_t parts);
// Runs part(0) here and part(k) for each other k below `parts` on a thread
// of its own (here, after part 0, when no thread is to be had), returning
// when all have ended; what any throws is thrown here, the first in order.
void RunParts(size_t parts, const std::function<void(size_t)>& part);

// Room for one T, made afresh for each element of a list walked one at a
// time: destroyed and made again in place, which costs less than assigning
// a new one field by field.
template <class T>
class FreshValue {
 public:
  FreshValue() = default;
  FreshValue(const FreshValue&) = delete;
  FreshValue& operator=(const FreshValue&) = delete;
  ~FreshValue() { Drop(); }
  T& Make() {
    Drop();
    std::construct_at(reinterpret_cast<T*>(room_));
    live_ = true;
    return Get();
  }
  T& Get() { return *std::launder(reinterpret_cast<T*>(room_)); }

 private:
  void Drop() {
    if (live_) std::destroy_at(std::launder(reinterpret_cast<T*>(room_)));
    live_ = false;
  }
  alignas(T) unsigned char room_[sizeof(T)];
  bool live_ = false;
};

template <class T>
struct Codec<std::vector<T>> {
  static core::Status Encode(const std::vector<T>& v, Writer& w) {
    w.Char('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) w.Char(',');
      if (auto st = Codec<T>::Encode(v[i], w); !st) return st;
    }
    w.Char(']');
    return core::Ok();
  }
  static core::Status Decode(const JNode& n, std::vector<T>& v, DecodeCtx& c) {
    if (n.kind == JKind::Null) {
      v.clear();
      return core::Ok();
    }
    if (n.kind != JKind::Array) {
      if (!c.xml) return TypeError(n, "list", c);
      // One XML element of a list is not told apart from a single value.
      v.clear();
      if (n.kind == JKind::String && n.text.size() == 2) return core::Ok();
      v.resize(1);
      return Codec<T>::Decode(n, v[0], c);
    }
    v.clear();
    if (c.view != nullptr && &n == c.view->node) return Check(n, c);
    v.resize(n.count);
    for (uint32_t i = 0; i < n.count; ++i) {
      c.path.clear();
      const JNode& e = c.doc->Elem(n, i);
      auto st = e.lazy ? DecodeLazy(e, c, &DecodeFn<T>, &v[i]) : Codec<T>::Decode(e, v[i], c);
      if (!st) return AtStep(std::move(st), c, "[" + std::to_string(i) + "]");
    }
    return core::Ok();
  }
  static bool Present(const std::vector<T>&) { return true; }

 private:
  // The viewed list: every element decoded into one scratch value, so a
  // fault fails the reply exactly as building the list would, and only its
  // place is kept. A long list is checked in two halves at once; the first
  // fault in the list's order is the one reported, as one pass would.
  static core::Status Check(const JNode& n, DecodeCtx& c) {
    ListView& view = *c.view;
    view.spans.assign(n.count, ListView::Span{0, 0});
    const JDoc* outer = c.doc;
    const bool was_check_only = std::exchange(c.check_only, true);
    struct Part {
      DecodeCtx c;
      core::Status st = core::Ok();
      uint32_t failed = 0;
    };
    auto run = [&](uint32_t lo, uint32_t hi, Part& p) {
      FreshValue<T> room;
      JDoc scratch;
      for (uint32_t i = lo; i < hi; ++i) {
        p.c.path.clear();
        const JNode& e = outer->Elem(n, i);
        T& one = room.Make();
        core::Status st = core::Ok();
        if (e.lazy) {
          // Indexed over one reused document; the text was checked when read.
          st = scratch.Index(e.text);
          p.c.doc = &scratch;
          if (st) st = Codec<T>::Decode(scratch.root(), one, p.c);
          p.c.doc = outer;
        } else {
          st = Codec<T>::Decode(e, one, p.c);
        }
        if (!st) {
          p.st = std::move(st);
          p.failed = i;
          return;
        }
        view.spans[i] = {static_cast<size_t>(e.text.data() - view.base), e.text.size()};
      }
    };
    std::vector<uint32_t> cuts;
    if (RecordModel<T> && !c.closed) cuts = SplitPoints(*outer, n, CheckParts());
    std::vector<Part> parts(cuts.size() + 1, Part{c});
    if (!cuts.empty()) {
      RunParts(parts.size(),
               [&](size_t k) { run(k == 0 ? 0 : cuts[k - 1], k < cuts.size() ? cuts[k] : n.count, parts[k]); });
    } else {
      run(0, n.count, parts[0]);
    }
    c.check_only = was_check_only;
    for (Part& p : parts) {
      if (!p.st) {
        c.path = std::move(p.c.path);
        return AtStep(std::move(p.st), c, "[" + std::to_string(p.failed) + "]");
      }
    }
    c.path.clear();
    view.engaged = true;
    return core::Ok();
  }
};
template <class T>
struct Codec<std::map<std::string, T>> {
  static core::Status Encode(const std::map<std::string, T>& v, Writer& w) {
    w.Char('{');
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) w.Char(',');
      first = false;
      w.String(k);
      w.Char(':');
      if (auto st = Codec<T>::Encode(e, w); !st) return st;
    }
    w.Char('}');
    return core::Ok();
  }
  static core::Status Decode(const JNode& n, std::map<std::string, T>& v, DecodeCtx& c) {
    if (n.kind == JKind::Null) {
      v.clear();
      return core::Ok();
    }
    if (n.kind != JKind::Object) return TypeError(n, "map", c);
    for (uint32_t i = 0; i < n.count; ++i) {
      std::string key = StringValue(c.doc->Key(n, i));
      T& slot = v[key];
      slot = T{};
      c.path.clear();
      if (auto st = Codec<T>::Decode(c.doc->Val(n, i), slot, c); !st) return AtStep(std::move(st), c, key);
    }
    return core::Ok();
  }
  static bool Present(const std::map<std::string, T>&) { return true; }
};

template <class T>
core::Status EncodeFn(const void* p, Writer& w) {
  return Codec<T>::Encode(*static_cast<const T*>(p), w);
}
template <class T>
core::Status DecodeFn(const JNode& n, void* p, DecodeCtx& c) {
  return Codec<T>::Decode(n, *static_cast<T*>(p), c);
}
template <class T>
bool PresentFn(const void* p) {
  return Codec<T>::Present(*static_cast<const T*>(p));
}
template <class T>
void ResetFn(void* p) {
  *static_cast<T*>(p) = T{};
}

template <class T>
void CopyFn(void* d, const void* s) {
  *static_cast<T*>(d) = *static_cast<const T*>(s);
}
template <class T>
void MoveFn(void* d, void* s) {
  *static_cast<T*>(d) = std::move(*static_cast<T*>(s));
}

// The operations of one stored type, shared by every field of that type.
template <class T>
inline constexpr TypeOps kOps{&EncodeFn<T>, &DecodeFn<T>, &PresentFn<T>, &ResetFn<T>, &CopyFn<T>, &MoveFn<T>};

// ---- entry points used by the generated models ---------------------------

template <class T>
core::Result<std::string> Marshal(const T& v) {
  Writer w;
  if (auto st = Codec<T>::Encode(v, w); !st) return core::Fail(st.error());
  return std::move(w.out());
}

template <UnionModel T>
core::Result<std::string> MarshalUnion(const T& v) {
  Writer w;
  if (auto st = EncodeUnion(T::UnionDescriptor(), &v, w, true); !st) return core::Fail(st.error());
  return std::move(w.out());
}

// Decodes `data` into `target`; the target changes only on success.
template <class T>
core::Status Unmarshal(T& target, std::string_view data) {
  auto doc = ParseDoc(data);
  if (!doc) return core::Fail(doc.error());
  DecodeCtx c{&*doc};
  T tmp{};
  if (auto st = Codec<T>::Decode(doc->root(), tmp, c); !st) return WithPath(std::move(st), c);
  target = std::move(tmp);
  return core::Ok();
}

// Decodes the reply `body` into `target` with the list under the top-level
// key `key` left to `view` (when the body holds it as a list).
template <class T>
core::Status UnmarshalViewed(std::optional<T>& target, std::string_view body, const char* key, ListView& view) {
  auto doc = ParseDoc(body);
  if (!doc) return core::Fail(doc.error());
  if (doc->root().kind == JKind::Null) return core::Ok();
  view = ListView{};
  if constexpr (RecordModel<T>) {
    // The member the decoder takes the list from; any other that names it
    // is built and then replaced, as without a view.
    const RecordDesc& d = T::RecordDescriptor();
    const JNode* list = FieldMember(*doc, doc->root(), d, MatchField(d, key));
    if (list != nullptr && list->kind == JKind::Array) {
      view.node = list;
      view.base = body.data();
    }
  }
  DecodeCtx c{&*doc};
  c.view = &view;
  T v{};
  auto st = Codec<T>::Decode(doc->root(), v, c);
  view.node = nullptr;
  view.base = nullptr;
  if (!st) {
    view = ListView{};
    return WithPath(std::move(st), c);
  }
  target = std::move(v);
  return core::Ok();
}

// True when the elements `view` kept are many enough to be built on a
// thread of their own ahead of their use.
bool BuildsAhead(const ListView& view);
// (count below 2^32: a list's count is a JSON array's.)
// Runs build(i, slot, side) for i in [0, count), in batches, on `aside`
// threads of their own (sides 1 to aside) and here (side 0) while the
// element to use next is still in the making, at most `slots` elements ahead; and
// use(i, slot) here, in order, each once the element is built; slot is
// i % slots (a multiple of eight). The first failure of any, in the list's
// order, ends them all and is returned; what build throws is thrown here.
using BuildFn = std::function<core::Status(size_t i, size_t slot, int side)>;
using UseFn = std::function<core::Status(size_t i, size_t slot)>;
core::Status BuildAhead(size_t count, size_t slots, const BuildFn& build, const UseFn& use,
                        size_t aside = AsideThreads());

// Builds the elements `view` kept of `body` one at a time, each made into
// convert(element) and handed to `fn` (which returns a core::Status), then
// replaced by the next. A long list is built and converted a few elements
// ahead on threads of their own while `fn` takes them in order, so
// `convert` may run on any of them at once.
template <class T, class Convert, class F>
core::Status EachElementAs(const ListView& view, std::string_view body, Convert&& convert, F&& fn) {
  auto build = [&](JDoc& doc, FreshValue<T>& room, size_t i) -> core::Status {
    // Checked when the reply was decoded; building it again cannot fail.
    if (auto st = doc.Index(body.substr(view.spans[i].offset, view.spans[i].size)); !st) return st;
    DecodeCtx c{&doc};
    c.verified = true;
    if (auto st = Codec<T>::Decode(doc.root(), room.Make(), c); !st) return WithPath(std::move(st), c);
    return core::Ok();
  };
  struct Side {
    JDoc doc;
    FreshValue<T> room;
  };
  if (!BuildsAhead(view)) {
    Side here;
    for (size_t i = 0; i < view.spans.size(); ++i) {
      if (auto st = build(here.doc, here.room, i); !st) return st;
      if (auto st = fn(convert(std::as_const(here.room.Get()))); !st) return st;
    }
    return core::Ok();
  }
  using R = std::decay_t<decltype(convert(std::declval<const T&>()))>;
  // Eight batches of 32: room for the threads beside to keep ahead of a
  // walk that prints each record.
  constexpr size_t kSlots = 256;
  std::vector<std::optional<R>> made(kSlots);
  const size_t aside = AsideThreads();
  auto sides = std::make_unique<Side[]>(aside + 1);  // one each, this thread's first
  return BuildAhead(
      view.spans.size(), kSlots,
      [&](size_t i, size_t slot, int side) -> core::Status {
        Side& s = sides[static_cast<size_t>(side)];
        if (auto st = build(s.doc, s.room, i); !st) return st;
        made[slot].emplace(convert(std::as_const(s.room.Get())));
        return core::Ok();
      },
      [&](size_t, size_t slot) { return fn(std::as_const(*made[slot])); }, aside);
}

// Each element `view` kept of `body`, as EachElementAs builds it.
template <class T, class F>
core::Status EachElement(const ListView& view, std::string_view body, F&& fn) {
  return EachElementAs<T>(view, body, [](const T& e) -> const T& { return e; }, fn);
}

// The string member `key` (a field's own key) of each element `view` kept of
// `body`, read without building the elements: "" where it is absent or null.
// Nothing (no list) where the text alone does not tell what the decoder puts
// there, for the caller to build the elements instead: an element that is
// not an object, or that holds anything but a string there, the key twice,
// or a key that differs from it only in letter case (MatchKey).
core::Result<std::optional<std::vector<std::string>>> ElementStrings(const ListView& view, std::string_view body,
                                                                     std::string_view key);

template <class T, class S>
core::Result<std::string> Nullable<T, S>::MarshalJSON() const {
  return Marshal(*this);
}
template <class T, class S>
core::Status Nullable<T, S>::UnmarshalJSON(std::string_view data) {
  isSet_ = true;
  auto doc = ParseDoc(data);
  if (!doc) return core::Fail(doc.error());
  DecodeCtx c{&*doc};
  return WithPath(Codec<Nullable>::Decode(doc->root(), *this, c), c);
}

// Accessor helpers: a shared zero value or empty container for absent fields.
template <class T>
const T& Zero() {
  static const T z{};
  return z;
}
template <class T>
const T& OrZero(const std::optional<T>& v) {
  return v ? *v : Zero<T>();
}
template <class T>
const T& OrZero(const Box<T>& v) {
  return v ? *v : Zero<T>();
}
template <class T>
const T& OrZero(const T* v) {
  return v ? *v : Zero<T>();
}
template <class T>
std::pair<const T*, bool> OkOf(const std::optional<T>& v) {
  return {v ? &*v : nullptr, v.has_value()};
}
template <class T>
std::pair<const T*, bool> OkOf(const Box<T>& v) {
  return {v ? &*v : nullptr, v.has_value()};
}
template <class T, class S>
std::pair<const T*, bool> OkOf(const Nullable<T, S>& v) {
  return {v.Get(), v.IsSet()};
}
inline std::pair<const Any*, bool> OkOf(const Any& v) { return {v ? &v : nullptr, v.HasValue()}; }

// The absence rule of the models.
template <class T>
bool IsNil(const std::optional<T>& v) {
  return !v.has_value();
}
template <class T>
bool IsNil(const Box<T>& v) {
  return !v.has_value();
}
template <class T, class S>
bool IsNil(const Nullable<T, S>& v) {
  return v.Get() == nullptr;
}
inline bool IsNil(const Any& v) { return !v.HasValue(); }
template <class T>
bool IsNil(const T* v) {
  return v == nullptr;
}
template <class T>
bool IsNil(const std::shared_ptr<T>& v) {
  return v == nullptr;
}

}  // namespace clients::runtime
