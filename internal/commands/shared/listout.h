// JSON mode of the list commands: the document written as its records come,
// through a buffer, instead of as one tree and one text.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/cliio/cliio.h"
#include "internal/commands/shared/paging.h"
#include "internal/core/context.h"
#include "internal/core/jsonstream.h"
#include "internal/corvane/streams.h"

namespace commands::shared {

// A document for standard output, masked as the printer masks JSON.
inline core::JSONStream StdoutJSON(const cliio::Printer& out) {
  return core::JSONStream([&out](std::string_view text) { return out.WriteJSON(text).has_value(); });
}

// Writes `head` (a page's document whose member `key` is its empty list, as
// the page's ToJSON gives it) with that member's records taken from
// `records`, each written through `toJSON`; the bytes are those of the whole
// document's FormatJSON; a `toJSON` that takes the stream too writes each
// record into it itself. The member is a list however the page wrote it:
// [] for a page without records, as a service's page holds none. An empty
// `key`: the records are the document, and `head` is what stands for none.
template <class R, class ToJSON>
core::Status WritePageJSON(core::JSONStream& js, const core::Json& head, std::string_view key,
                           const corvane::RecordStream<R>& records, ToJSON&& toJSON) {
  core::Status walked = core::Ok();
  auto list = [&] {
    js.BeginArray();
    walked = records.Each([&](const R& r) {
      if constexpr (std::is_invocable_v<ToJSON&, core::JSONStream&, const R&>)
        toJSON(js, r);
      else
        js.Value(toJSON(r));
      return core::Ok();
    });
    js.End();
  };
  if (key.empty()) {
    if (records.empty())
      js.Value(head);
    else
      list();
    return walked;
  }
  js.BeginObject();
  for (const auto& [k, v] : head.Members()) {
    js.Key(k);
    if (k == key)
      list();
    else
      js.Value(v);
  }
  js.End();
  return walked;
}

// WritePageJSON as the whole of standard output.
template <class R, class ToJSON>
core::Status EmitPageJSON(const cliio::Printer& out, const core::Json& head, std::string_view key,
                          const corvane::RecordStream<R>& records, ToJSON&& toJSON) {
  auto js = StdoutJSON(out);
  if (auto st = WritePageJSON(js, head, key, records, toJSON); !st) return st;
  return js.Finish();
}

// The page a list command prints: without `all` the one page `stream()`
// gives; with it every page from `read(firstPageNo)` on, walked by
// ReadAllStreamed, its notes on standard error. Either way the records are
// built as they are printed. `pages`, when given, is told which pages a
// walk read.
template <class Stream, class Read>
auto ReadListPage(const cliio::Printer& out, bool all, std::int64_t firstPageNo, Stream&& stream, Read&& read,
                  PagesRead* pages = nullptr) -> decltype(stream()) {
  if (!all) return stream();
  auto first = read(firstPageNo);
  if (!first) return core::Fail(first.error());
  return ReadAllStreamed(
      std::move(*first), firstPageNo, read, kPageCap, [&out](std::string_view text) { out.PrintWarningOnStderr(text); },
      pages);
}

// Each of `items`, built before it is printed, through `print`: an interrupt
// stops the list between two of them with the context's error, as it stops
// a list built as it prints.
template <class Items, class Print>
core::Status PrintEach(const core::Context& ctx, const Items& items, Print&& print) {
  for (const auto& item : items) {
    if (auto e = ctx.Err()) return core::Fail(*e);
    print(item);
  }
  return core::Ok();
}

// A bare list ("[]" when empty), written record by record.
template <class R, class ToJSON>
core::Status EmitListJSON(const cliio::Printer& out, const corvane::RecordStream<R>& records, ToJSON&& toJSON) {
  return EmitPageJSON(out, core::Json::Array(), "", records, toJSON);
}

}  // namespace commands::shared
