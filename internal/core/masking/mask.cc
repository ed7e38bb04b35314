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
std::string ApplyMasks(std::string_view text, const std::vector<MaskedRange>& ranges) { return Splice(text, ranges); }
std::vector<MaskedRange> MergeMasks(std::vector<MaskedRange> ranges) { return Merge(std::move(ranges)); }

std::string MaskShown(std::string_view text) { return Splice(text, ShownSecretRanges(text)); }

}  // namespace core
