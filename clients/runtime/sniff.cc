// Content sniffing of byte bodies sent without a declared type.
#include <cctype>
#include <cstdint>

#include "clients/runtime/call.h"

namespace clients::runtime {

namespace {

// A row matches when each data byte, ANDed with the mask byte at the same index, equals the
// pattern byte. A pattern byte under a zero mask must itself be zero, or the row could never
// match; the RIFF and FORM rows use this to skip bytes 4 to 7.
struct Sig {
  std::string_view mask;  // empty: every byte must equal the pattern
  std::string_view pat;
  const char* type;
};

using namespace std::string_view_literals;

// Signatures checked at the very start of the data.
constexpr Sig kSigs[] = {
    {{}, "%PDF-"sv, "application/pdf"},
    {{}, "%!PS-Adobe-"sv, "application/postscript"},
    {{}, "\xFE\xFF"sv, "text/plain; charset=utf-16be"},
    {{}, "\xFF\xFE"sv, "text/plain; charset=utf-16le"},
    {{}, "\xEF\xBB\xBF"sv, "text/plain; charset=utf-8"},
    {{}, "\x00\x00\x01\x00"sv, "image/x-icon"},
    {{}, "\x00\x00\x02\x00"sv, "image/x-icon"},
    {{}, "BM"sv, "image/bmp"},
    {{}, "GIF87a"sv, "image/gif"},
    {{}, "GIF89a"sv, "image/gif"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"},
    {{}, "\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
    {{}, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "audio/aiff"},
    {{}, "ID3"sv, "audio/mpeg"},
    {{}, "OggS\x00"sv, "application/ogg"},
    {{}, "MThd\x00\x00\x00\x06"sv, "audio/midi"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "video/avi"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv, "audio/wave"},
    {{}, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    {{}, "\x00\x01\x00\x00"sv, "font/ttf"},
    {{}, "OTTO"sv, "font/otf"},
    {{}, "ttcf"sv, "font/collection"},
    {{}, "wOFF"sv, "font/woff"},
    {{}, "wOF2"sv, "font/woff2"},
    {{}, "\x1F\x8B\x08"sv, "application/x-gzip"},
    {{}, "PK\x03\x04"sv, "application/zip"},
    {{}, "Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    {{}, "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    {{}, "\x00\x61\x73\x6D"sv, "application/wasm"},
};

// Data shorter than the pattern never matches, which also keeps d[i] in bounds. A non-empty mask
// has to be as long as the pattern, because it is indexed by pattern position.
bool SigMatches(const Sig& s, std::string_view d) {
  if (d.size() < s.pat.size()) return false;
  for (size_t i = 0; i < s.pat.size(); ++i) {
    unsigned char m = s.mask.empty() ? 0xFF : static_cast<unsigned char>(s.mask[i]);
    if ((static_cast<unsigned char>(d[i]) & m) != static_cast<unsigned char>(s.pat[i])) return false;
  }
  return true;
}

bool IsSniffSpace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// Twelve bytes is the least that holds a box size, "ftyp" and one four-byte brand.
bool IsMP4(std::string_view d) {
  if (d.size() < 12) return false;
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(d[i])); };
  // The size is big-endian: bytes 00 00 00 18 give 24, so the loop below looks at offsets 8, 16
  // and 20.
  uint32_t box = u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
  // The whole box must lie within d, which the caller has cut to 512 bytes, so a larger box is not
  // recognised.
  if (box < 12 || box % 4 != 0 || d.size() < box || d.substr(4, 4) != "ftyp") return false;
  for (uint32_t st = 8; st + 3 <= box; st += 4) {
    if (st == 12) continue;  // the minor version, not a brand
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  // At most the first 512 bytes decide the type; a control byte after them has no effect.
  if (data.size() > 512) data = data.substr(0, 512);
  size_t ws = 0;
  while (ws < data.size() && IsSniffSpace(static_cast<unsigned char>(data[ws]))) ++ws;
  // Leading blanks are skipped for the markup and XML checks only. The signatures and the MP4 test
  // still read from byte 0 of data.
  std::string_view lead = data.substr(ws);
  // Markup: a known tag name (any case) ended by a blank or ">".
  static constexpr std::string_view kTags[] = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (std::string_view tag : kTags) {
    // One byte must follow the tag, since it is read as next below; data that ends right after
    // "<html" does not count as markup.
    if (lead.size() <= tag.size()) continue;
    bool eq = true;
    for (size_t i = 0; i < tag.size() && eq; ++i)
      eq = std::toupper(static_cast<unsigned char>(lead[i])) == static_cast<unsigned char>(tag[i]);
    // The byte after the tag keeps short tags from claiming longer ones: "<BODY>" fails "<B"
    // because 'O' follows, then matches "<BODY".
    char next = lead[tag.size()];
    if (eq && (next == ' ' || next == '>')) return "text/html; charset=utf-8";
  }
  if (lead.starts_with("<?xml")) return "text/xml; charset=utf-8";
  // The first matching row wins, so table order matters if one pattern is a prefix of another.
  for (const Sig& s : kSigs)
    if (SigMatches(s, data)) return s.type;
  if (IsMP4(data)) return "video/mp4";
  // Tab, line feed, form feed, carriage return and escape (0x1B) may occur in text, as may bytes
  // from 0x80 up. Empty data skips the loop and is reported as plain text.
  for (unsigned char c : data) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F))
      return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace clients::runtime
