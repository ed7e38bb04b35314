// The portable part of the platform layer: error identities, command
// splitting and what both halves share. Everything here compiles on every
// target.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "internal/core/strconv.h"
#include "internal/core/text.h"
#include "internal/platform/platform.h"
#include "internal/platform/shared.h"

namespace platform {

// Turns system error codes into shared errors, command strings into argument lists, and bytes
// typed at a terminal into lines and answers, and works out Windows paths. OSError maps a code
// onto one of the shared error values, which are built on first use. SplitCommand feeds RunEditor,
// which passes the finished argument list to RunAttached. Terminal bytes go one at a time and in
// order through EscapeSequences, which remembers where in a key sequence it stands, so
// ReadLineFrom and QuestionKeys::Feed can leave arrow keys and the like out of the text. The
// Windows path functions work on strings alone and never ask the file system.
const core::Error& ErrNotExist() {
  static const core::Error e = core::Error::New("file does not exist");
  return e;
}
const core::Error& ErrExist() {
  static const core::Error e = core::Error::New("file already exists");
  return e;
}
const core::Error& ErrPermission() {
  static const core::Error e = core::Error::New("permission denied");
  return e;
}
const core::Error& ErrNotTerminal() {
  static const core::Error e = core::Error::New("not a terminal");
  return e;
}
const core::Error& ErrEOF() {
  static const core::Error e = core::Error::New("EOF");
  return e;
}
const core::Error& ErrInterrupted() {
  static const core::Error e = core::Error::New("interrupted");
  return e;
}

const core::Error& ErrNotRegular() {
  static const core::Error e = core::Error::New("not a regular file");
  return e;
}
const core::Error& ErrTooLarge() {
  static const core::Error e = core::Error::New("file too large");
  return e;
}

core::Error ErrLineTooLong(std::size_t max) {
  return core::WrapText(ErrTooLarge(), "a line longer than " + std::to_string(max) + " bytes");
}

// Several codes share one kind: a directory that is not empty counts as existing, and EPERM as a
// refused permission just like EACCES. A code not listed leaves kind_ as it was initialised, and
// code_ still gives the reason in the text.
OSError::OSError(std::string op, std::string path, int code) : op_(std::move(op)), path_(std::move(path)), code_(code) {
  switch (code) {
    case ENOENT: kind_ = ErrNotExist(); break;
    case EEXIST:
    case ENOTEMPTY: kind_ = ErrExist(); break;
    case EACCES:
    case EPERM: kind_ = ErrPermission(); break;
    case EFBIG: kind_ = ErrTooLarge(); break;
    default: break;
  }
}

std::string OSError::Reason() const {
  std::string reason = std::strerror(code_);
  // Error texts are lower-case throughout the program.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// With op "open", path "a.txt" and EACCES this gives "open a.txt: permission denied"; an empty
// path leaves no double space behind.
std::string OSError::Text() const {
  std::string out = op_;
  if (!path_.empty()) out += " " + path_;
  return out + ": " + Reason();
}

core::Error MakeOSError(std::string op, std::string path, int code) {
  return core::Error(std::make_shared<OSError>(std::move(op), std::move(path), code));
}

// Splits on spaces, tabs and line ends and removes quotes much as a shell does, but expands
// nothing: "$HOME" stays as written. For example, vi -c 'set tw=72' gives three words, the last
// one "set tw=72". A quote left open fails the whole command; a blank command gives an empty list,
// which callers have to check for.
core::Result<std::vector<std::string>> SplitCommand(std::string_view command) {
#ifdef _WIN32
  constexpr bool kBackslashEscapes = false;
#else
  constexpr bool kBackslashEscapes = true;
#endif
  std::vector<std::string> words;
  std::string cur;
  bool in_word = false;  // "" is a word, empty as it is
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(cur));
      // The move above leaves cur in an unspecified state, so it has to be cleared before the next
      // word starts.
      cur.clear();
      in_word = false;
      continue;
    }
    // Set before quotes are looked at, so a pair of quotes with nothing inside still makes a word.
    // Quoted parts join what touches them: a"b c"d is the single word "ab cd".
    in_word = true;
    if (c == '\'') {
      const auto end = command.find('\'', i + 1);
      if (end == std::string_view::npos) return core::Fail("unterminated quote in " + core::Quote(command));
      cur.append(command.substr(i + 1, end - i - 1));
      // Stops on the closing quote itself; the loop's own step then moves past it.
      i = end;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < command.size() && command[j] != '"'; ++j) {
        // Within double quotes a backslash escapes only these five characters. Before anything
        // else it stays in the word, so "\d" keeps both of its characters.
        if (kBackslashEscapes && command[j] == '\\' && j + 1 < command.size() &&
            std::string_view("$`\"\\\n").find(command[j + 1]) != std::string_view::npos) {
          ++j;
          if (command[j] == '\n') continue;  // a line end escaped joins the lines
        }
        cur += command[j];
      }
      if (j >= command.size()) return core::Fail("unterminated quote in " + core::Quote(command));
      i = j;
    } else if (kBackslashEscapes && c == '\\' && i + 1 < command.size()) {
      ++i;
      if (command[i] != '\n') cur += command[i];
    } else {
      cur += c;
    }
  }
  if (in_word) words.push_back(std::move(cur));
  return words;
}

const std::vector<std::string>& FallbackEditors() {
#ifdef _WIN32
  static const std::vector<std::string> editors = {"notepad"};
#else
  static const std::vector<std::string> editors = {"nano", "vi"};
#endif
  return editors;
}

// Quotes one argument so that the usual Windows argument parsing gives back the same text. The
// argument a\"b has one backslash before its quote, so 1 * 2 + 1 = 3 backslashes are written
// before it, and the whole goes between quotes.
std::string QuoteWindowsArgument(std::string_view arg) {
  // An empty argument must be quoted or it would vanish from the command line. Backslashes alone
  // need no quoting, as they are literal unless a quote follows.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: doubled there, plus one to
    // escape the quote itself.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// An empty name means the key has none here, which includes Tab without Shift. Shift changes
// nothing for the other keys.
std::string ConsoleKeyName(unsigned vk, bool shift) {
  // The console's virtual-key codes, spelled out so this compiles anywhere.
  switch (vk) {
    case 0x26: return "up";
    case 0x28: return "down";
    case 0x25: return "left";
    case 0x27: return "right";
    case 0x24: return "home";
    case 0x23: return "end";
    case 0x21: return "pgup";
    case 0x22: return "pgdown";
    case 0x2E: return "delete";
    case 0x09: return shift ? "shift+tab" : "";
    default: return {};
  }
}

core::Status RunEditor(std::string_view command, const std::string& file) {
  auto words = SplitCommand(command);
  if (!words) return core::Fail(words.error());
  std::vector<std::string> argv = std::move(*words);
  if (argv.empty()) return core::Fail("no editor command given");
  // Added after the split, so a file name with spaces or quotes in it stays one argument.
  argv.push_back(file);
  return RunAttached(argv);
}

std::size_t LastPathSeparator(std::string_view path) {
  return PathSeparator() == '/' ? path.rfind('/') : path.find_last_of("/\\");
}

namespace {

bool HasDrive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
}

std::string JoinWindows(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !shared::IsWindowsSeparator(out.back())) out += '\\';
  return out.append(name);
}

}  // namespace

// Makes path absolute against base by how much of a root path has of its own: a share, or a drive
// with a separator, stands alone; a lone separator borrows base's drive or share; a bare drive
// depends on whether base is on it; anything else is joined to base.
std::string ResolveWindowsPath(std::string_view base, std::string_view path) {
  if (base.empty() || path.empty()) return std::string(path);
  const std::size_t root = shared::WindowsRootLength(path);
  const bool unc = path.size() >= 2 && shared::IsWindowsSeparator(path[0]) && shared::IsWindowsSeparator(path[1]);
  if (unc || root >= 3) return std::string(path);
  if (root == 1) {
    // Rooted without a drive: the root of base's drive or share.
    std::string_view prefix = base.substr(0, shared::WindowsRootLength(base));
    while (!prefix.empty() && shared::IsWindowsSeparator(prefix.back())) prefix.remove_suffix(1);
    // The prefix lost its trailing separators because path brings its own: base C:\work and path
    // \x give C: and then C:\x. A base of \\srv\share\dir gives \\srv\share\x.
    return std::string(prefix).append(path);
  }
  if (root == 2) {
    const std::string_view rest = path.substr(2);
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    // Drive letters match in either case: c:x against C:\work is C:\work\x. On another drive base
    // says nothing of the current directory, so D:x is taken from the root, as D:\x.
    if (HasDrive(base) && lower(base[0]) == lower(path[0]))
      return rest.empty() ? std::string(base) : JoinWindows(base, rest);
    return JoinWindows(path.substr(0, 2), rest);
  }
  return JoinWindows(base, path);
}

std::string Getenv(const std::string& name) { return LookupEnv(name).value_or(""); }

core::Status RunAttached(const std::vector<std::string>& argv) { return RunAttached(argv, Environ(), ""); }

core::Result<std::string> UserConfigDir() { return UserConfigDirIn(LookupEnv); }

// A path that is missing gives false rather than an error, as its kind is simply not kRegular.
// Errors come only from KindOf failing.
core::Result<bool> IsRegularFile(const std::string& path) {
  auto k = KindOf(path, true);
  if (!k) return core::Fail(k.error());
  return *k == FileKind::kRegular;
}

core::Result<bool> Exists(const std::string& path) {
  auto k = KindOf(path, false);
  if (!k) return core::Fail(k.error());
  return *k != FileKind::kMissing;
}

namespace shared {

std::mutex& EnvMutex() {
  static std::mutex mu;
  return mu;
}

// In an environment entry the first "=" ends the name and a NUL ends the entry, so neither can be
// part of a name.
bool ValidEnvName(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

// Tells whether c is input or belongs to a key's sequence. Delete sends ESC [ 3 ~, and all four
// give false: ESC and "[" change the state, "3" is stored as a parameter, and "~" returns to
// kText. Call it once for each character, in order, since every call may move the state.
bool EscapeSequences::IsText(char32_t c) {
  constexpr char32_t kEsc = 0x1B;
  switch (state_) {
    case State::kText:
      if (c != kEsc) return true;
      state_ = State::kEscape;
      return false;
    case State::kEscape:
      if (c == '[') {
        state_ = State::kCSI;
        params_.clear();
        return false;
      }
      if (c == 'O') {
        state_ = State::kSS3;
        return false;
      }
      if (c == kEsc) return false;  // the first was on its own (Alt with an arrow sends two)
      // ESC before an ordinary character is how terminals send Alt with a key: the ESC is dropped
      // and the character counts as input.
      state_ = State::kText;
      return true;
    case State::kCSI:
      if (c >= 0x30 && c <= 0x3F) {  // parameters
        // The cap keeps endless parameters from using up memory. Only "200" and "201" are compared
        // below, and a cut list of eight characters can equal neither.
        if (params_.size() < 8) params_ += static_cast<char>(c);
        return false;
      }
      if (c == '[' && params_.empty()) {  // the Linux console's function keys: "\x1b[[A"
        state_ = State::kSS3;
        return false;
      }
      if (c >= 0x20 && c <= 0x2F) return false;  // intermediates
      if (c >= 0x40 && c <= 0x7E) {              // the final byte
        // Terminals with bracketed paste put ESC [200~ before pasted text and ESC [201~ after it;
        // paste_ holds in between.
        if (c == '~' && params_ == "200") paste_ = true;
        if (c == '~' && params_ == "201") paste_ = false;
        state_ = State::kText;
        return false;
      }
      break;
    case State::kSS3:
      if (c >= 0x30 && c <= 0x3F) return false;  // a modifier some terminals put in
      if (c >= 0x40 && c <= 0x7E) {
        state_ = State::kText;
        return false;
      }
      break;
  }
  // Cut off by what cannot continue it: that byte is input again.
  state_ = State::kText;
  // Goes one level deep at most, since the state is now kText. A line end that breaks off a
  // sequence is thus still a line end, and an ESC starts a new sequence.
  return IsText(c);
}

void EscapeSequences::Pause() {
  state_ = State::kText;
  paste_ = false;
}

// Gives the bytes that wipe the placeholder from the screen, once: later calls return nothing, so
// they cannot wipe what was typed since.
std::string Placeholder::Erase() {
  if (erased_ || text_.empty()) return {};
  erased_ = true;
  std::string visible;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\x1b' && i + 1 < text_.size() && text_[i + 1] == '[') {
      // A control sequence: parameters, then one final byte.
      i += 2;
      while (i < text_.size() && !(text_[i] >= 0x40 && text_[i] <= 0x7e)) ++i;
      continue;
    }
    visible += text_[i];
  }
  const auto columns = static_cast<std::size_t>(core::DisplayWidth(visible));
  // Back over the text, blanks across it, then back to where it began. Colour sequences take no
  // columns and were left out: a dimmed "y/N" needs three of each.
  return std::string(columns, '\b') + std::string(columns, ' ') + std::string(columns, '\b');
}

// The columns that text takes up on screen, which Feed needs to erase the right number. With a
// mask each character counts once, by its first byte, so "é" in two bytes under the mask "*" takes
// one column.
std::size_t QuestionKeys::Shown(std::string_view text) const {
  if (show_typed_) return static_cast<std::size_t>(core::DisplayWidth(text));
  if (mask_.empty()) return 0;
  std::size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars * static_cast<std::size_t>(core::DisplayWidth(mask_));
}

QuestionKeys::Step QuestionKeys::Feed(unsigned char c, std::string& echo) {
  auto erase = [&](std::size_t columns) {
    for (std::size_t i = 0; i < columns; ++i) echo += "\b \b";
  };
  // Checked ahead of the sequence filter, so Ctrl-C interrupts even in the middle of a key
  // sequence or a paste.
  if (c == 3) return Step::kInterrupted;  // Ctrl-C
  // Keys that send sequences (arrows, Home, End, Delete) edit nothing here,
  // and a paste is its text alone: its line ends answer nothing, the Enter
  // after it does.
  if (!keys_.IsText(c)) return Step::kMore;
  if (keys_.InPaste() && (c < 32 || c == 127)) return Step::kMore;
  if (c == 4) return line_.empty() ? Step::kEnded : Step::kMore;  // Ctrl-D
  if (c == '\r' || c == '\n') return Step::kAnswered;
  if (c == 127 || c == 8) {  // backspace: drop one whole UTF-8 character
    // The copy lets the dropped bytes be measured once line_ is shorter: they are the part of it
    // past the new length.
    std::string dropped = line_;
    if (!DropLastCharacter(line_)) return Step::kMore;
    erase(Shown(std::string_view(dropped).substr(line_.size())));
    return Step::kMore;
  }
  if (c == 21) {  // Ctrl-U
    erase(Shown(line_));
    line_.clear();
    return Step::kMore;
  }
  if (c < 32) return Step::kMore;  // other control keys mean nothing here
  const std::size_t start = line_.size();
  line_ += static_cast<char>(c);
  if (show_typed_) {
    // A character is shown once its last byte is in.
    std::size_t lead = start;
    while (lead > 0 && (static_cast<unsigned char>(line_[lead]) & 0xC0) == 0x80) --lead;
    const auto first = static_cast<unsigned char>(line_[lead]);
    // The lead byte tells how many bytes the character has. For "é" (C3 A9) the length is 2: after
    // C3 only one byte is in and nothing is echoed, after A9 both go out together.
    const std::size_t len = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    // A C1 control would be taken as a command by some terminals: kept, not shown.
    const bool c1 = len == 2 && first == 0xC2 && static_cast<unsigned char>(c) < 0xA0;
    if (line_.size() - lead >= len && !c1) echo.append(line_, lead, line_.size() - lead);
  } else if ((c & 0xC0) != 0x80) {  // a new character, not a continuation byte
    echo += mask_;
  }
  return Step::kMore;
}

// Reads up to a line end, which is not returned. An empty line gives an empty string, while an
// input that ends before its first byte gives ErrEOF. A file's last line may lack its line end; at
// a terminal that is ErrEOF too.
core::Result<std::string> ReadLineFrom(const NextByte& next, std::size_t max, bool terminal) {
  std::string line;
  bool any = false;
  EscapeSequences keys;
  for (;;) {
    auto c = next();
    if (!c) return core::Fail(c.error());
    if (!*c) {
      // Typed but never confirmed: the terminal went away mid-answer.
      if (!any || terminal) return core::Fail(ErrEOF());
      break;
    }
    any = true;
    if (terminal && !keys.IsText(static_cast<unsigned char>(**c))) continue;
    if (**c == '\n') break;
    line += **c;
    // The "\r" of a "\r\n" may be the byte past the bound.
    if (line.size() > max && !(line.size() == max + 1 && line.back() == '\r')) {
      return core::Fail(ErrLineTooLong(max));
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Matches a dot, base, ".tmp-" and six ASCII letters or digits: ".notes.tmp-a1B2c3" belongs to
// "notes". fold_case loosens only the base part, and only for ASCII letters.
bool IsTemporaryOf(std::string_view name, std::string_view base, bool fold_case) {
  const std::string_view tail = ".tmp-";
  constexpr std::size_t kLetters = 6;
  // The exact length, here 1 + 5 + 5 + 6 = 17, is checked first, which keeps the indexes and
  // substrings below in range.
  if (name.size() != 1 + base.size() + tail.size() + kLetters || name[0] != '.') return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < base.size(); ++i) {
    const char a = name[1 + i], b = base[i];
    if (a != b && !(fold_case && lower(a) == lower(b))) return false;
  }
  if (name.substr(1 + base.size(), tail.size()) != tail) return false;
  for (char c : name.substr(name.size() - kLetters)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool IsWindowsSeparator(char c) { return c == '/' || c == '\\'; }

// The length of the root, its separator included: 12 for \\srv\share\x, 3 for C:\x, 2 for C:x, 1
// for \x and 0 for x. A share with nothing after it is root throughout. Two leading separators are
// tested first, or a share would pass for a path with a single one.
std::size_t WindowsRootLength(std::string_view p) {
  if (p.size() >= 2 && IsWindowsSeparator(p[0]) && IsWindowsSeparator(p[1])) {
    std::size_t host = p.find_first_of("/\\", 2);
    if (host == std::string_view::npos) return p.size();
    std::size_t share = p.find_first_of("/\\", host + 1);
    return share == std::string_view::npos ? p.size() : share + 1;
  }
  if (HasDrive(p)) return p.size() >= 3 && IsWindowsSeparator(p[2]) ? 3 : 2;
  return !p.empty() && IsWindowsSeparator(p[0]) ? 1 : 0;
}

bool DropLastCharacter(std::string& line) {
  if (line.empty()) return false;
  while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
  // The loop above took the continuation bytes, and this takes the lead byte: "aé" becomes "a". A
  // line of continuation bytes alone is already empty here, and pop_back on an empty string is
  // undefined.
  if (!line.empty()) line.pop_back();
  return true;
}

}  // namespace shared

}  // namespace platform
