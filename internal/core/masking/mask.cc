// The one entry of the masking: what every shown text passes.
#include "internal/core/masking/common.h"

#include "internal/core/masking/shapes.h"
#include "internal/core/text.h"

namespace core {

namespace masking {

// A web address of a host and a path in plain bytes alone
// ("https://github.com/org/repo.git", as a project list prints one a
// project): no user information, query, escape, blank or quote, and no
// ":" but its scheme's, which names no secret. No URL, field, header,
// element or pair rule finds anything in such a text, so it is read as one
// that holds no name; the credential shapes and the known secrets are
// still looked for in it.
bool BareWebAddress(std::string_view text) {
  size_t path = 0;
  if (text.starts_with("https://")) {
    path = 8;
  } else if (text.starts_with("http://")) {
    path = 7;
  } else {
    return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(path), text.end(),
                     [](char c) { return IsAlnum(c) || c == '.' || c == '-' || c == '_' || c == '~' || c == '/'; });
}

// What a rule found in a reading, as ranges of the original.
void AddSource(const Reading& r, const std::vector<MaskedRange>& found, std::vector<MaskedRange>& out) {
  for (const auto& f : found) {
    if (f.end > f.begin) out.push_back(r.Source(f.begin, f.end, f.with));
  }
}

std::vector<MaskedRange> Ranges(std::string_view text, unsigned rules, const std::vector<std::string>& extra) {
  std::vector<MaskedRange> out;
  std::vector<Glued> glued;
  // A text masked for the known secrets alone (a JSON document) is only
  // searched for what its readings need; one masked for more is looked at
  // once for what each rule needs.
  const bool asks = rules & (kURLs | kBearer);
  const Marks marks = rules & ~kKnown ? MarksOf(text) : Marks{};
  if (rules & kKnown) AllKnownRanges(text, KnownSecrets(extra).set(), rules & ~kKnown ? &marks : nullptr, out, glued);
  const bool named = asks && marks.named && !BareWebAddress(text);
  if (named || (rules & kShapes)) {
    Reading raw(text);
    // A text without `named` holds no "\" to read, nor the ":" of a URL
    // written loosely: most cells of a table.
    std::optional<Reading> unescaped;
    const Reading& json = asks && !named ? raw : unescaped.emplace(raw, false);
    std::vector<MaskedRange> found;
    if (rules & kShapes) {
      shapes::Ranges(json.text(), found);
      if (!asks || named) LooseURLRanges(json.text(), found);
      if (marks.amp || !json.Same()) HTMLURLRanges(json.text(), found);
    }
    if (named) {
      if (rules & kBearer) BearerRanges(json.text(), found);
      if (rules & kURLs) URLRanges(json.text(), found);
    }
    AddSource(json, found, out);
    // A credential written percent-encoded ("next=%2F%3Fh%3DBearer%20X").
    if (named && (rules & kBearer) && json.text().find('%') != std::string_view::npos) {
      Reading coded(json, true);
      std::vector<MaskedRange> more;
      if (rules & kBearer) BearerRanges(coded.text(), more);
      AddSource(coded, more, out);
    }
  }
  UnglueMasked(glued, out);
  if (rules & kShapes) shapes::TakeProviderPrefixes(text, out);
  return Merge(std::move(out));
}

}  // namespace masking

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extra) {
  return Splice(text, Ranges(text, kKnown, extra));
}

std::vector<MaskedRange> ShownSecretRanges(std::string_view text) {
  constexpr unsigned kShown = kKnown | kBearer | kURLs | kShapes;
  auto masks = Ranges(text, kShown);
  if (!HasControls(text)) return masks;
  // Read again with the controls left out, where each byte stands in `text`.
  std::string bare;
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      i += 2;
      continue;
    }
    if ((c >= 0x20 && c != 0x7f) || c == '\n' || c == '\t') {
      bare += text[i];
      at.push_back(i);
    }
    ++i;
  }
  for (const auto& r : Ranges(bare, kShown))
    if (r.end > r.begin) masks.push_back({at[r.begin], at[r.end - 1] + 1, r.with});
  return Merge(std::move(masks));
}
std::vector<MaskedRange> DumpedSecretRanges(std::string_view text) {
  auto masks = ShownSecretRanges(text);
  // A query opens with "?", which JSON may write "\u003f" and a query
  // "%3F": a text with none holds no field to read.
  if (text.find('?') == std::string_view::npos && text.find("3f") == std::string_view::npos &&
      text.find("3F") == std::string_view::npos)
    return masks;
  std::vector<MaskedRange> found;
  Reading raw(text);
  Reading json(raw, false);
  QueryRanges(json.text(), found);
  AddSource(json, found, masks);
  // A URL written percent-encoded inside another's query
  // ("?next=https%3A%2F%2Fh%2Fcb%3Ftoken%3D...").
  if (json.text().find('%') != std::string_view::npos) {
    Reading coded(json, true);
    found.clear();
    QueryRanges(coded.text(), found);
    AddSource(coded, found, masks);
  }
  return Merge(std::move(masks));
}
std::string MaskDumped(std::string_view text) { return Splice(text, DumpedSecretRanges(text)); }
std::vector<MaskedRange> KnownSecretRanges(std::string_view text, const std::vector<std::string>& extra) {
  return Ranges(text, kKnown, extra);
}

namespace {
// A mask that stands for a number or a literal: a string, so the document
// stays one.
constexpr std::string_view kQuotedMask = "\"[REDACTED]\"";

bool IsStructure(char c) { return std::string_view("{}[],: \t\r\n").find(c) != std::string_view::npos; }

// The length of the unit of a JSON string's inside at `at`, which a mask
// takes whole or not at all: an escape (a surrogate pair's two), a
// character's bytes, or a byte.
size_t StringUnit(std::string_view doc, size_t at) {
  const auto hex4 = [&](size_t p) {
    if (p + 4 > doc.size()) return -1;
    int v = 0;
    for (size_t k = p; k < p + 4; ++k) {
      const int d = HexValue(doc[k]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  size_t n = 1;
  if (doc[at] == '\\') {
    n = at + 1 < doc.size() && doc[at + 1] == 'u' ? 6 : 2;
    const int high = n == 6 ? hex4(at + 2) : -1;
    if (high >= 0xD800 && high <= 0xDBFF && doc.substr(at + 6).starts_with("\\u")) {
      const int low = hex4(at + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) n = 12;
    }
  } else if (const auto lead = static_cast<unsigned char>(doc[at]); lead >= 0xC0) {
    n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    for (size_t k = 1; k < n; ++k)
      if (at + k >= doc.size() || (static_cast<unsigned char>(doc[at + k]) & 0xC0) != 0x80) n = k;
  }
  return std::min(n, doc.size() - at);
}
}  // namespace

std::vector<MaskedRange> KnownSecretRangesInJSON(std::string_view doc, const std::vector<std::string>& extra) {
  const auto masks = KnownSecretRanges(doc, extra);
  if (masks.empty()) return masks;
  std::vector<MaskedRange> out;
  // The mask that [b, e) meets, if any: the walk goes forward, so does `m`.
  size_t m = 0;
  const auto meets = [&](size_t b, size_t e) -> const MaskedRange* {
    while (m < masks.size() && masks[m].end <= b) ++m;
    return m < masks.size() && masks[m].begin < e ? &masks[m] : nullptr;
  };
  // The units one mask meets are one mask; masks side by side stay two.
  size_t last = masks.size();
  const auto add = [&](size_t b, size_t e, std::string_view with) {
    if (!out.empty() && out.back().end == b && last == m) {
      out.back().end = e;
    } else {
      out.push_back({b, e, with});
    }
    last = m;
  };
  for (size_t i = 0; i < doc.size() && m < masks.size();) {
    if (doc[i] == '"') {
      // Inside a string each unit a mask meets is masked: a mask keeps to
      // the string and cuts no escape ("\r" before a secret that starts
      // with "r") or character. Past the last mask the walk ends.
      size_t j = i + 1;
      while (j < doc.size() && doc[j] != '"' && m < masks.size()) {
        const size_t e = j + StringUnit(doc, j);
        if (const auto* r = meets(j, e)) add(j, e, r->with);
        j = e;
      }
      i = j + 1;
    } else if (IsStructure(doc[i])) {
      // Structure is the program's own.
      ++i;
    } else {
      // A number or a literal a mask meets goes whole.
      size_t e = i;
      while (e < doc.size() && doc[e] != '"' && !IsStructure(doc[e])) ++e;
      if (meets(i, e)) add(i, e, kQuotedMask);
      i = e;
    }
  }
  return out;
}
std::string ApplyMasks(std::string_view text, const std::vector<MaskedRange>& ranges) { return Splice(text, ranges); }
std::vector<MaskedRange> MergeMasks(std::vector<MaskedRange> ranges) { return Merge(std::move(ranges)); }

std::string MaskShown(std::string_view text) { return Splice(text, ShownSecretRanges(text)); }

}  // namespace core
