// Records of one list reply handed over one at a time: the reply keeps its
// elements as checked text and each is built, converted and passed on before
// the next, so a long page never stands as a list of records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "clients/runtime/call.h"
#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/guard.h"

namespace corvane {

template <class R>
class RecordStream {
 public:
  using Visit = std::function<core::Status(const R&)>;
  // The records' IDs read from the reply's text, or nothing when they do not
  // lie there plainly.
  using QuickIDs = std::function<core::Result<std::optional<std::vector<std::string>>>()>;

  RecordStream() = default;
  RecordStream(std::size_t count, std::function<core::Status(const Visit&)> each, QuickIDs ids = {})
      : count_(count), each_(std::move(each)), ids_(std::move(ids)) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Every record in order; the first failure `visit` returns ends the walk.
  core::Status Each(const Visit& visit) const { return each_ ? each_(visit) : core::Ok(); }
  // The same records, the walk ending with the context's error once the
  // context is done, looked at before each record: an interrupt stops a
  // long list between two records, on a terminal as in a pipe.
  RecordStream Until(const core::Context& ctx) && {
    if (!each_) return std::move(*this);
    auto each = std::move(each_);
    each_ = [each = std::move(each), ctx](const Visit& visit) {
      return each([&](const R& r) -> core::Status {
        if (auto e = ctx.Err()) return core::Fail(*e);
        return visit(r);
      });
    };
    return std::move(*this);
  }
  // Every record's ID in order, without building the records where the
  // reply's text gives them.
  core::Result<std::vector<std::string>> IDs() const {
    if (ids_) {
      auto quick = ids_();
      if (!quick) return core::Fail(quick.error());
      if (*quick) return std::move(**quick);
    }
    std::vector<std::string> out;
    out.reserve(count_);
    auto st = Each([&](const R& r) {
      out.push_back(r.ID);
      return core::Ok();
    });
    if (!st) return core::Fail(st.error());
    return out;
  }

 private:
  std::size_t count_ = 0;
  std::function<core::Status(const Visit&)> each_;
  QuickIDs ids_;
};

// A page whose records come one at a time: the header holds everything but
// the records (its list stays empty).
template <class Page, class R>
struct StreamedPage {
  Page Header;
  RecordStream<R> Docs;
};

// The records of the list `list` picks out of a reply's record (the list the
// reply left unbuilt, or the one it built), each through `convert`. `idKey`
// names the member `convert` takes each record's ID from, when it takes it
// as it stands. The walk ends once `ctx` (the request's) is done.
template <class R, class Reply, class List, class Convert>
RecordStream<R> StreamOf(const core::Context& ctx, Reply&& reply, List list, Convert convert,
                         const char* idKey = nullptr) {
  auto held = std::make_shared<std::decay_t<Reply>>(std::forward<Reply>(reply));
  std::size_t count = clients::runtime::CountOf(*held, list(*held->Data));
  typename RecordStream<R>::QuickIDs ids;
  if (idKey) ids = [held, idKey] { return clients::runtime::ElementStringsOf(*held, idKey); };
  return RecordStream<R>(
             count,
             [held, list, convert](const typename RecordStream<R>::Visit& visit) {
               return clients::runtime::EachOfAs(*held, list(*held->Data), convert, visit);
             },
             std::move(ids))
      .Until(ctx);
}

// The page of a reply whose record list the reply left unbuilt: `header`
// converts the reply's record (its list empty), `list` picks the list out of
// it, `convert` converts one element (its ID from member `idKey`, as StreamOf
// says).
template <class Page, class R, class Reply, class Header, class List, class Convert>
core::Result<StreamedPage<Page, R>> StreamPageOf(const core::Context& ctx, core::Result<Reply> reply, Header header,
                                                 List list, Convert convert, const char* idKey = nullptr) {
  if (!reply) return core::Fail(reply.error());
  if (!reply->Data) return core::Fail(ErrEmptyReply());
  StreamedPage<Page, R> out{header(*reply->Data), {}};
  out.Docs = StreamOf<R>(ctx, std::move(*reply), list, convert, idKey);
  return out;
}

// The paging fields of a service page (a mongoose-style page) in a facade
// page, its records left out.
template <class Page, class Reply>
Page PageHeaderOf(const Reply& page) {
  Page out;
  out.TotalDocs = page.GetTotalDocs();
  out.Page = page.GetPage();
  out.TotalPages = page.GetTotalPages();
  out.HasPrevPage = page.GetHasPrevPage();
  out.HasNextPage = page.GetHasNextPage();
  return out;
}

// PageHeaderOf with the page size and the number of the page's first record
// as the service gave them, for the pages whose documents write them.
template <class Page, class Reply>
Page PageHeaderWithCountersOf(const Reply& page) {
  Page out = PageHeaderOf<Page>(page);
  out.Limit = page.GetLimit();
  out.PagingCounter = page.GetPagingCounter();
  return out;
}

// Records already built, as a stream.
template <class R>
RecordStream<R> StreamOfList(std::vector<R> items) {
  auto held = std::make_shared<const std::vector<R>>(std::move(items));
  return RecordStream<R>(held->size(), [held](const typename RecordStream<R>::Visit& visit) -> core::Status {
    for (const auto& r : *held) {
      if (auto st = visit(r); !st) return st;
    }
    return core::Ok();
  });
}

// The records of `in` for which `keep` is true, walked once here to count
// them and again each time the result is walked.
template <class R, class Keep>
core::Result<RecordStream<R>> FilteredStream(RecordStream<R> in, Keep keep) {
  std::size_t count = 0;
  auto st = in.Each([&](const R& r) {
    count += keep(r) ? 1 : 0;
    return core::Ok();
  });
  if (!st) return core::Fail(st.error());
  auto held = std::make_shared<const RecordStream<R>>(std::move(in));
  return RecordStream<R>(count, [held, keep](const typename RecordStream<R>::Visit& visit) {
    return held->Each([&](const R& r) { return keep(r) ? visit(r) : core::Ok(); });
  });
}

// The records of `parts` one after another, each part's records that its
// mask marks false left out (an empty mask keeps them all): the pages of a
// walk, read one at a time, without holding their records.
template <class R>
struct StreamPart {
  RecordStream<R> records;
  std::vector<bool> keep;
};
template <class R>
RecordStream<R> JoinedStream(std::vector<StreamPart<R>> parts) {
  std::size_t count = 0;
  for (const auto& p : parts) {
    count +=
        p.keep.empty() ? p.records.size() : static_cast<std::size_t>(std::count(p.keep.begin(), p.keep.end(), true));
  }
  auto held = std::make_shared<const std::vector<StreamPart<R>>>(std::move(parts));
  return RecordStream<R>(count, [held](const typename RecordStream<R>::Visit& visit) -> core::Status {
    for (const auto& p : *held) {
      std::size_t i = 0;
      auto st = p.records.Each([&](const R& r) {
        const bool kept = p.keep.empty() || (i < p.keep.size() && p.keep[i]);
        ++i;
        return kept ? visit(r) : core::Ok();
      });
      if (!st) return st;
    }
    return core::Ok();
  });
}

// A page whose records are all built (a walk over every page), as a
// streamed page.
template <class Page>
auto StreamedOf(Page page) {
  using R = typename decltype(page.Docs)::value_type;
  auto docs = std::move(page.Docs);
  page.Docs.clear();
  return StreamedPage<Page, R>{std::move(page), StreamOfList(std::move(docs))};
}

// A walk over a list's pages that cannot go on although the service says
// there is more: what it read is not the whole list, and must not be shown
// as such. "the list is incomplete: page <page> <why>".
inline core::Error IncompleteList(std::int64_t page, std::string_view why) {
  return core::Error::New("the list is incomplete: page " + std::to_string(page) + " " + std::string(why));
}
// The same where the why quotes the service (a cursor it handed back).
inline core::Error IncompleteList(std::int64_t page, core::ErrorParts why) {
  why.insert(why.begin(), core::ErrorPart("the list is incomplete: page " + std::to_string(page) + " "));
  return core::Said(std::move(why));
}
// The `why` of a page whose records were all read before (or that had none).
inline constexpr std::string_view kNoNewRecords = "brought no new records but says there are more";

}  // namespace corvane
