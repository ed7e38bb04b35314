// Keeping secrets and oversized texts out of what the program prints: URL
// passwords, the secret values this process has sent, secret-named fields,
// and error texts a service can make arbitrarily long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/error.h"

namespace core {

// Every masker reads the text as it means, not as it is spelled: JSON's
// backslash escapes ("\/", "\"", "\u00e4") are read as what they stand for,
// and what is masked is the whole spelling in `text`. Each runs in time
// linear in the text (times the number of registered secrets).
//
// The run's known secrets (registered ones, and those a caller adds) are
// read through every spelling: each level of JSON escaping (up to five) and
// of "%XX" (up to two), in any order, and with what a terminal does not
// draw left out (controls, line ends, escape sequences, zero-width and
// combining characters, the soft hyphen, the byte-order mark). A secret of
// 8 characters or more is masked wherever it stands; a shorter one where it
// stands whole, between blanks, quotes, brackets, "=", ":", "@", ",", ";"
// or line ends (a sentence's last mark too), not inside a path, an id or a
// hyphenated word. A run of 12 or more of a secret's characters is masked
// wherever it stands, one of more than half of it where it stands whole,
// between those marks or a query's "?" and "&" (before an ellipsis that
// cut it short too: "Pw7qLm2xR..."; a character reference after it ends it
// as the character it spells: "&amp;" does, "&#x41;" does not); the marks a
// secret holds are its characters there, not the ends of a word
// ("Pw7q@m2xR..." of "Pw7q@m2xRabc"). HTML's character references are read
// too: numbers, and every name of an ASCII character. An escape or a
// reference cut by a line end ("%3" on one line, "2" on the next) reads
// as it would whole. A secret's base64 spellings are masked whole, cut
// across lines too, with the characters beside them that hold bits of the
// secret and as much padding as the encoding needs there ("=" beyond it
// is the text's); a four-byte secret's only where the characters beside
// them hold its every bit.

// The mask written in place of a secret.
inline constexpr std::string_view kSecretMask = "[REDACTED]";

// ShownSecretRanges applied: the password of every URL
// ("scheme://user:pass@host", also percent-encoded and joined to other
// URLs) and a user name that is a token are "xxxxx", every other mask is
// kSecretMask, which holds no quote or backslash, so the inside of a JSON
// string stays one.
std::string MaskShown(std::string_view text);

// How much of a service's text an error line quotes.
inline constexpr std::size_t kMaxErrorChars = 1000;

// An error's text as it is shown, from its parts (HumanizeError's): the
// whole line masked as MaskShown masks, so nothing standing across two
// parts shows; each service part (a Cause part too) then cut to
// kMaxErrorChars, and the line to `max_chars`.
std::string MaskErrorParts(const ErrorParts& parts, std::size_t max_chars);

// `text` cut to at most `max_chars` code points at a code-point boundary,
// with a marker saying how long it was; shorter texts are returned as they are.
std::string CutText(std::string_view text, std::size_t max_chars = kMaxErrorChars);

// What MaskShown (or MaskSecrets) replaces in `text`: byte ranges in
// ascending order, none overlapping, each with its replacement; for texts
// shown in pieces (styled spans) that must be masked as one, and for a
// caller that masks many texts and copies only those that hold a secret.
struct MaskedRange {
  std::size_t begin = 0, end = 0;
  std::string_view with;
};
// The one masking of a text a person reads (printed output, streamed
// replies, the dashboard, error lines, the dumps' free text): the run's
// registered secrets in every spelling and the credentials known by their
// shape (provider tokens, JSON web tokens, private key blocks, "Basic" and
// "Bearer" credentials, a password given to a command line, a URL's
// password), each replaced alone (a provider's prefix before a known secret
// with it, as its token would be); the text is read as written and with its
// controls left out, so a control inside a credential cannot hide it. The
// rest of the text is kept byte for byte: no name masks what follows it.
std::vector<MaskedRange> ShownSecretRanges(std::string_view text);
// What the debug dumps mask in a text they show: ShownSecretRanges, and the
// value of each secret-named field of the query of every URL in it (read
// through JSON's and percent escapes), unless it is plain. A URL is
// structure the dumps read wherever they show one: in a header's value, a
// JSON text, an XML element or a text body.
std::vector<MaskedRange> DumpedSecretRanges(std::string_view text);
std::string MaskDumped(std::string_view text);
// The known secrets alone (registered, or one of `extra`).
std::vector<MaskedRange> KnownSecretRanges(std::string_view text, const std::vector<std::string>& extra = {});
// KnownSecretRanges of a JSON text (FormatJSON's, or a piece of it that
// begins and ends outside a string), fitted to it so the masked text is
// still JSON: a mask keeps to the inside of strings and takes whole each
// escape and character it meets; one on a number or a literal takes it and
// writes a string.
std::vector<MaskedRange> KnownSecretRangesInJSON(std::string_view doc, const std::vector<std::string>& extra = {});
std::string ApplyMasks(std::string_view text, const std::vector<MaskedRange>& ranges);
// `ranges` in ascending order with overlapping ones joined.
std::vector<MaskedRange> MergeMasks(std::vector<MaskedRange> ranges);

// How many bytes at the end of `text` may be the start of a known secret
// (registered, or one of `extra`) in any spelling that the next piece of a
// text shown in pieces would complete, an escape or a character it would
// finish included: what is held back until that piece shows.
std::size_t KnownSecretOpenAtEnd(std::string_view text, const std::vector<std::string>& extra = {});

// The run's registered secrets only, and each of `extra`, masked in every
// spelling as MaskShown masks them: for data that is shown as the service
// sent it (JSON documents), where nothing else is masked.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extra = {});

// The passwords of the URLs in `text`, and user names that are tokens,
// replaced by "xxxxx"; nothing else. For texts the program makes from a URL
// it was given (a transport's error).
std::string MaskURLPasswords(std::string_view text);

// A URL the user typed, which may lack "scheme://" ("bob:pw@host"): its
// password (or token user name) masked as MaskURLPasswords does.
std::string MaskTypedURL(std::string_view url);

// True for names that hold a secret: members, headers, parameters, XML
// elements. The name is split into words (at "_", "-", ".", ":", blanks,
// camelCase and digits); it is secret when one word, or two or three
// neighbours read together, is or ends in a secret word such as token(s),
// secret, password, passwd, credentials, cookie, authorization, api key or
// private key ("gitToken", "id_token", "STRIPE_ENDPOINT_SECRET",
// "max_tokens"). No other word makes it harmless; what keeps "max_tokens"
// readable is its value (IsPlainValue). "author" or "key" are no secret
// words.
bool IsSecretName(std::string_view name);

// Form fields ("a=1&password=x", a URL's query or a form body) with the
// value of each secret-named field (IsSecretName, the name read with "%XX"
// and "+" undone) masked unless it is plain (IsPlainValue); the rest masked
// as MaskDumped masks it. For the debug dumps, which read the fields.
std::string MaskFormFields(std::string_view fields);

// True for a value shown even under a secret name: a number, "true",
// "false" or "null" (in any case).
bool IsPlainValue(std::string_view value);

// Remembers a secret value this process sends or was given (the API key,
// a git token, a provider credential) so that every later text masks it.
// Values shorter than 4 characters would hide unrelated text and are
// ignored.
void RegisterSecret(std::string_view value);
// Forgets every registered secret: for a harness that tries many secrets in
// one process, one at a time, with no masking running on another thread
// meanwhile.
void ForgetSecrets();
// The password and token user name of `url` (which may lack "scheme://"),
// as written and as read.
void RegisterURLSecrets(std::string_view url);

}  // namespace core
