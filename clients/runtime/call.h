// The operation engine: every generated operation is a static table (method,
// path, parameters, content types) plus a thin worker that hands its slots to
// Perform, which resolves the URL, checks and encodes the parameters, sends
// the request, dumps it when debugging and decodes the reply or the error.
#pragma once

#include <any>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "clients/runtime/config.h"
#include "clients/runtime/json.h"
#include "clients/runtime/model.h"
#include "clients/runtime/time.h"
#include "clients/runtime/xml.h"
#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/httpx/httpx.h"

namespace clients::runtime {

// The result of an operation that has none.
struct Empty {};

template <class T>
struct ApiResponse {
  std::optional<T> Data;  // absent when the reply body was empty (or JSON null)
  httpx::Response Http;
  // The list asked to be left unbuilt (Call::ViewList), when the reply held
  // it as JSON: its elements lie in Http.body, and Data's list is empty.
  ListView List;
};

// Each element of the list `built` of a reply's record, or of the list the
// reply left unbuilt, made into convert(element) and handed to `fn` (which
// returns a core::Status); a long list is converted ahead of `fn` on
// threads of their own (EachElementAs).
template <class T, class E, class Convert, class F>
core::Status EachOfAs(const ApiResponse<T>& r, const std::vector<E>& built, Convert&& convert, F&& fn) {
  if (r.List.engaged) return EachElementAs<E>(r.List, r.Http.body, convert, fn);
  for (const auto& e : built) {
    if (auto st = fn(convert(e)); !st) return st;
  }
  return core::Ok();
}
// Each element as it stands.
template <class T, class E, class F>
core::Status EachOf(const ApiResponse<T>& r, const std::vector<E>& built, F&& fn) {
  return EachOfAs(r, built, [](const E& e) -> const E& { return e; }, fn);
}
// The string member `key` of each element of the list the reply left
// unbuilt, as ElementStrings reads them; nothing when it built the list.
template <class T>
core::Result<std::optional<std::vector<std::string>>> ElementStringsOf(const ApiResponse<T>& r, std::string_view key) {
  if (!r.List.engaged) return std::optional<std::vector<std::string>>();
  return ElementStrings(r.List, r.Http.body, key);
}
template <class T, class E>
size_t CountOf(const ApiResponse<T>& r, const std::vector<E>& built) {
  return r.List.engaged ? r.List.size() : built.size();
}

// A file result: a temporary file holding the reply body, positioned at its
// start. The caller closes and removes it.
struct TempFile {
  std::string Path;
  std::shared_ptr<std::FILE> File;
};

// An open file to upload; the operation reads it from its current position
// and closes it.
class UploadFile {
 public:
  static core::Result<std::shared_ptr<UploadFile>> Open(const std::string& path);
  UploadFile(std::string name, std::FILE* f) : name_(std::move(name)), f_(f) {}
  ~UploadFile();
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;
  const std::string& Name() const { return name_; }
  core::Result<std::string> ReadAllAndClose();

 private:
  std::string name_;
  std::FILE* f_;
};
using FileHandle = std::shared_ptr<UploadFile>;

// The error of every generated operation: the text in parts (the reply's
// status line and words as the service's), the reply body as received and,
// for a declared validation-error reply, the decoded model. The text is kept
// whole and unmasked; whatever shows it masks each part by its kind.
class GenericOpenAPIError final : public core::Error::Node, public core::BodyCarrier {
 public:
  GenericOpenAPIError(core::ErrorParts parts, std::string body = {}, int status = 0, std::any model = {})
      : parts_(std::move(parts)),
        error_(core::JoinParts(parts_)),
        body_(std::move(body)),
        status_(status),
        model_(std::move(model)) {}
  std::string Text() const override { return error_; }
  core::ErrorParts Parts() const override { return parts_; }
  const std::string& Body() const override { return body_; }
  const std::string& Error() const { return error_; }
  const std::any& Model() const { return model_; }
  template <class M>
  const M* ModelAs() const {
    return std::any_cast<M>(&model_);
  }
  int StatusCode() const override { return status_; }  // 0 when no reply was read

 private:
  core::ErrorParts parts_;
  std::string error_;
  std::string body_;
  int status_;
  std::any model_;
};

core::Error MakeAPIError(core::ErrorParts parts, std::string body = {}, int status = 0, std::any model = {});
// The error of a reply that did not decode: the decoder's diagnosis in its
// parts (the reply's bytes, values and keys as the service's), then `note`.
core::Error MakeDecodeError(const core::Error& diagnosis, core::ErrorParts note, std::string body, int status);

// ---- operation tables ----------------------------------------------------

enum class ParamIn : uint8_t { Path, Query, Header, Body, File };

struct ParamSpec {
  const char* name;  // slot name, used in messages ("perPage")
  const char* wire;  // wire name ("per_page"), placeholder name for path parameters
  ParamIn in;
  bool required;
  const char* def;  // default text, or nullptr
  int min_length;   // characters, 0 for none
};

// An error body an operation declares for one status: its decoder fills
// `model` (an empty body gives the record with nothing set).
using ErrorModelDecoder = core::Status (*)(std::string_view body, bool xml, std::any& model);
struct ErrorModel {
  int status;
  ErrorModelDecoder decode;
};

struct OpSpec {
  const char* method;
  const char* path;
  const char* key;  // "CodeProjectsAPIService.GetProjects"
  const ParamSpec* params;
  uint32_t count;
  const char* content_type;            // request body type, or nullptr
  const char* accept;                  // reply type, or nullptr
  bool validation_error;               // a 422 reply decodes into HTTPValidationError
  const ErrorModel* errors = nullptr;  // other declared error bodies, by status
  uint32_t error_count = 0;
  bool xml_reply = false;  // a reply type it declares is XML: only then is an XML body decoded
  // A 2xx reply that does not decode: what it may still mean (the request
  // took effect), said after the decoder's message, with the text the
  // reply holds under `decode_note_id` when it is a JSON object.
  const char* decode_note = nullptr;
  const char* decode_note_id = nullptr;
};

// Text of one parameter value.
inline std::string ParamText(const std::string& v) { return v; }
inline std::string ParamText(const char* v) { return v; }
inline std::string ParamText(bool v) { return v ? "true" : "false"; }
inline std::string ParamText(int32_t v) { return std::to_string(v); }
inline std::string ParamText(int64_t v) { return std::to_string(v); }
inline std::string ParamText(float v) { return FormatFloat32Param(v); }
inline std::string ParamText(double v) { return FormatFloat32Param(static_cast<float>(v)); }
inline std::string ParamText(const Time& v) { return v.Format(); }
inline std::string ParamText(const EnumBase& v) { return v.String(); }
// A free JSON value: text unchanged, numbers and booleans in their JSON form.
std::string ParamText(const Any& v);
// A union of scalar members: the text of the member it holds, as that member
// would be sent; nothing when it holds none, so no empty value goes out.
template <UnionModel U>
std::optional<std::string> UnionParamText(const U& v) {
  auto json = MarshalUnion(v);
  if (!json || json->empty()) return std::nullopt;
  auto any = Any::FromJSON(*json);
  if (!any || !any->HasValue()) return std::nullopt;
  return ParamText(*any);
}

struct ArgValue {
  bool set = false;
  std::vector<std::string> texts;
};

// The slots of one call, in the operation's parameter order.
class Call {
 public:
  explicit Call(core::Context ctx) : ctx_(std::move(ctx)) {}

  template <class T>
  Call& Path(const T& v) {
    args_.push_back({true, {ParamText(v)}});
    return *this;
  }
  template <class T>
  Call& Arg(const std::optional<T>& v) {
    ArgValue a;
    if (v) {
      a.set = true;
      a.texts.push_back(ParamText(*v));
    }
    args_.push_back(std::move(a));
    return *this;
  }
  template <class T>
  Call& Arg(const std::optional<std::vector<T>>& v) {
    ArgValue a;
    if (v) {
      a.set = true;
      for (const auto& e : *v) {
        if constexpr (UnionModel<T>) {
          if (auto t = UnionParamText(e)) a.texts.push_back(std::move(*t));
        } else {
          a.texts.push_back(ParamText(e));
        }
      }
    }
    args_.push_back(std::move(a));
    return *this;
  }
  template <class T>
  Call& Body(const std::optional<T>& v) {
    ArgValue a;
    if (v) {
      a.set = true;
      auto text = Marshal(*v);
      if constexpr (RecordModel<T>) body_name_ = T::RecordDescriptor().name;
      if (text)
        body_ = std::move(*text) + "\n";
      else
        body_error_ = text.error();
    }
    args_.push_back(std::move(a));
    return *this;
  }
  // The JSON reply's list under `key` (top level) is checked but left
  // unbuilt; nullptr builds everything.
  Call& ViewList(const char* key) {
    view_list_ = key;
    return *this;
  }
  Call& File(const std::optional<FileHandle>& v) {
    args_.push_back({v.has_value() && *v != nullptr, {}});
    if (v) file_ = *v;
    return *this;
  }

  const core::Context& ctx() const { return ctx_; }
  const std::vector<ArgValue>& args() const { return args_; }
  const std::optional<std::string>& body() const { return body_; }
  const std::optional<core::Error>& body_error() const { return body_error_; }
  const FileHandle& file() const { return file_; }
  // The root element name of an XML body: the model's type name.
  const std::string& body_name() const { return body_name_; }
  const char* view_list() const { return view_list_; }

 private:
  std::string body_name_;
  core::Context ctx_;
  std::vector<ArgValue> args_;
  std::optional<std::string> body_;
  std::optional<core::Error> body_error_;
  FileHandle file_;
  const char* view_list_ = nullptr;
};

enum class ResultKind { None, Json, Text, File };
using ResultDecoder = core::Status (*)(std::string_view body, void* out);

// Runs one operation; on success fills *out through `decode` (JSON results)
// or `xml_decode` (XML results) and returns the reply.
core::Result<httpx::Response> Perform(const Configuration& cfg, const OpSpec& op, const Call& call, ResultKind kind,
                                      void* out, ResultDecoder decode, ResultDecoder xml_decode = nullptr);

template <class T>
core::Status DecodeResult(std::string_view body, void* out) {
  auto& data = *static_cast<std::optional<T>*>(out);
  auto doc = ParseDoc(body);
  if (!doc) return core::Fail(doc.error());
  if (doc->root().kind == JKind::Null) return core::Ok();
  DecodeCtx c{&*doc};
  T v{};
  if (auto st = Codec<T>::Decode(doc->root(), v, c); !st) return WithPath(std::move(st), c);
  data = std::move(v);
  return core::Ok();
}

// The target of a decode that leaves one list unbuilt.
template <class T>
struct ViewedResult {
  std::optional<T>* data;
  ListView* view;
  const char* key;
};

template <class T>
core::Status DecodeViewedResult(std::string_view body, void* out) {
  auto& t = *static_cast<ViewedResult<T>*>(out);
  return UnmarshalViewed(*t.data, body, t.key, *t.view);
}

template <class T>
core::Status DecodeXmlResult(std::string_view body, void* out);
// An XML reply builds the whole list.
template <class T>
core::Status DecodeXmlViewedResult(std::string_view body, void* out) {
  return DecodeXmlResult<T>(body, static_cast<ViewedResult<T>*>(out)->data);
}

template <class T>
core::Status DecodeXmlResult(std::string_view body, void* out) {
  auto& data = *static_cast<std::optional<T>*>(out);
  auto text = XmlToJson(body);
  if (!text) return core::Fail(text.error());
  auto doc = ParseDoc(*text);
  if (!doc) return core::Fail(doc.error());
  DecodeCtx c{&*doc};
  c.xml = true;
  T v{};
  if (auto st = Codec<T>::Decode(doc->root(), v, c); !st) return WithPath(std::move(st), c);
  data = std::move(v);
  return core::Ok();
}

template <class T>
core::Status DecodeErrorModel(std::string_view body, bool xml, std::any& model) {
  std::optional<T> v;
  auto st = xml ? DecodeXmlResult<T>(body, &v) : DecodeResult<T>(body, &v);
  if (!st) return st;
  model = v ? std::move(*v) : T{};
  return core::Ok();
}

template <class T>
core::Result<ApiResponse<T>> Execute(const Configuration& cfg, const OpSpec& op, const Call& call) {
  ApiResponse<T> r;
  core::Result<httpx::Response> resp = [&] {
    if constexpr (std::is_same_v<T, Empty>)
      return Perform(cfg, op, call, ResultKind::None, nullptr, nullptr);
    else if constexpr (std::is_same_v<T, std::string>)
      return Perform(cfg, op, call, ResultKind::Text, &r.Data, nullptr);
    else if constexpr (std::is_same_v<T, TempFile>)
      return Perform(cfg, op, call, ResultKind::File, &r.Data, nullptr);
    else if (call.view_list() != nullptr) {
      ViewedResult<T> target{&r.Data, &r.List, call.view_list()};
      return Perform(cfg, op, call, ResultKind::Json, &target, &DecodeViewedResult<T>, &DecodeXmlViewedResult<T>);
    } else
      return Perform(cfg, op, call, ResultKind::Json, &r.Data, &DecodeResult<T>, &DecodeXmlResult<T>);
  }();
  if (!resp) return core::Fail(resp.error());
  r.Http = std::move(*resp);
  return r;
}

// ---- helpers exposed for the tests and the hand-built requests ---------

struct FormFile {
  std::string bytes;
  std::string file_name;
  std::string form_field;
};

using QueryValues = std::map<std::string, std::vector<std::string>>;

core::Result<httpx::Request> PrepareRequest(const Configuration& cfg, std::string url, std::string method,
                                            std::optional<std::string> body, std::map<std::string, std::string> headers,
                                            const QueryValues& query, const QueryValues& form,
                                            const std::vector<FormFile>& files);
core::Result<httpx::Response> CallAPI(const Configuration& cfg, const core::Context& ctx, httpx::Request req);

std::string SelectHeaderContentType(const std::vector<std::string>& types);
std::string SelectHeaderAccept(const std::vector<std::string>& types);
std::string PathEscape(std::string_view s);
std::string QueryEscape(std::string_view s);
// key=value pairs, keys sorted, square brackets restored in keys when asked.
std::string EncodeQuery(const QueryValues& q, bool restore_brackets);
QueryValues ParseQuery(std::string_view q);
bool IsJSONContentType(std::string_view ct);
bool IsXMLContentType(std::string_view ct);
// A JSON text as a debug line shows it, masked as a dump's body is: the
// values of secret-named members at any depth, bearer tokens, every secret
// this process has sent and the passwords of URLs.
std::string ScrubLoggedJSON(std::string_view json);
// Remembers the secrets a request carries (its bearer token, the values
// under secret-named keys of its JSON body) for the rest of the process, so
// no line or dump shows one a reply echoes back.
void RegisterRequestSecrets(const httpx::Request& req);
std::string DumpRequest(const httpx::Request& req);
std::string DumpResponse(const httpx::Response& resp);
std::string StandardStatusText(int code);
// "422 Unprocessable Entity" + "  (" + detail + ")", trimmed.
std::string FormatErrorMessage(std::string_view status, std::string_view title, std::string_view detail);

// How a parameter value lands in a header, query or form map.
enum class ParamStyle : uint8_t { Form, Simple, DeepObject };
enum class CollectionFormat : uint8_t { None, Multi, Csv };

// A header takes the last text given; a query or form key collects its texts,
// or with Csv joins them into one value (an empty first value starts afresh).
void AddParamText(std::map<std::string, std::string>& headers, const std::string& key, std::string text);
void AddParamText(QueryValues& target, const std::string& key, std::string text, CollectionFormat fmt);

template <class T>
void AddParam(QueryValues& target, const std::string& key, const T& v, ParamStyle style = ParamStyle::Form,
              CollectionFormat fmt = CollectionFormat::None);

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// Lists put every element under the key, or under key[i] in the deepObject
// style; maps put each entry under key[entry]; an absent value sends "null".
template <class T>
void AddParam(QueryValues& target, const std::string& key, const T& v, ParamStyle style, CollectionFormat fmt) {
  if constexpr (detail::IsOptional<T>::value) {
    if (!v)
      AddParamText(target, key, "null", fmt);
    else
      AddParam(target, key, *v, style, fmt);
  } else if constexpr (detail::IsVector<T>::value) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (style == ParamStyle::DeepObject)
        AddParam(target, key + "[" + std::to_string(i) + "]", v[i], style, fmt);
      else
        AddParam(target, key, v[i], style, fmt);
    }
  } else if constexpr (detail::IsStringMap<T>::value) {
    for (const auto& [k, e] : v) AddParam(target, key + "[" + k + "]", e, style, fmt);
  } else {
    AddParamText(target, key, ParamText(v), fmt);
  }
}

// Debug dumps go to the standard error log; tests can catch the entries.
void SetLogSink(std::function<void(const std::string&)> sink);
void LogEntry(const std::string& text);

}  // namespace clients::runtime
