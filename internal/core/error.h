// Errors are values. An Error is a cheap shared handle to an immutable node;
// nodes may wrap a cause, forming a chain that Is/As walk, so callers can tell
// errors apart by identity or by capability without exceptions.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

class Error {
 public:
  class Node {
   public:
    virtual ~Node() = default;
    virtual std::string Text() const = 0;
    // The wrapped cause, or nullptr at the end of the chain.
    virtual const Error* Unwrap() const { return nullptr; }
  };

  explicit Error(std::shared_ptr<const Node> node);

  // A plain error with a fixed text (a new identity every call).
  static Error New(std::string text);

  std::string Text() const;
  const Error* Unwrap() const { return node_->Unwrap(); }
  const Node& node() const { return *node_; }

  // True when `target` (by identity, not text) is this error or in its chain.
  bool Is(const Error& target) const;

  // The first node in the chain whose dynamic type is T (or derives from it).
  template <class T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->Unwrap()) {
      if (auto* p = dynamic_cast<const T*>(e->node_.get())) return p;
    }
    return nullptr;
  }

  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  std::shared_ptr<const Node> node_;
};

// Wrap(cause, "failed to list projects") reads "failed to list projects: <cause>".
// The prefix is the program's own words; a service's words go in a Said.
Error Wrap(Error cause, std::string_view prefix);
// WrapText(cause, full) keeps `cause` in the chain but shows `full` as the text
// (for messages where the cause sits mid-sentence). `full` is the program's
// own words: a text that holds the cause's, or a service's, is a Said.
Error WrapText(Error cause, std::string full);

class ErrorPart;

// Capability of any error that carries an HTTP reply body (the generated
// clients' error). Status helpers look for it in the chain.
class BodyCarrier {
 public:
  virtual ~BodyCarrier() = default;
  virtual std::string Text() const = 0;
  virtual const std::string& Body() const = 0;
  // The reply's HTTP status as recorded by the client (0 when none was read).
  virtual int StatusCode() const { return 0; }
  // Text() in its parts, the service's words apart from the program's.
  virtual std::vector<ErrorPart> Parts() const;
};

// Words a service wrote, as an error quotes them: a reply body, a message, a
// status word, a decoded field. An error made of a service's words holds them
// as this type, apart from the program's own (Said), and whatever shows the
// error masks each part by its kind: a service's by the whole rule, the
// program's never by it.
class ServiceText {
 public:
  explicit ServiceText(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// One piece of an error's text: the program's words, a service's, or another
// error's text (the cause mid-sentence), shown as that error is shown.
class ErrorPart {
 public:
  enum class Kind : unsigned char { Own, Service, Cause };
  ErrorPart(std::string own) : text_(std::move(own)) {}                               // NOLINT: the program's words
  ErrorPart(const char* own) : text_(own) {}                                          // NOLINT: the program's words
  ErrorPart(ServiceText quoted) : text_(quoted.text()), kind_(Kind::Service) {}       // NOLINT: a quote
  ErrorPart(Error cause) : text_(cause.Text()), kind_(Kind::Cause), cause_(cause) {}  // NOLINT: a cause's text
  // The text as the error's Text() holds it (a cause's own Text()).
  const std::string& text() const { return text_; }
  Kind kind() const { return kind_; }
  bool service() const { return kind_ == Kind::Service; }
  // The error a Cause part stands for; nullptr for the other kinds.
  const Error* cause() const { return cause_ ? &*cause_ : nullptr; }

 private:
  std::string text_;
  Kind kind_ = Kind::Own;
  std::optional<Error> cause_;
};
// An error's text as it is shown, in parts.
using ErrorParts = std::vector<ErrorPart>;

// The parts joined, as Text() reads them.
std::string JoinParts(const ErrorParts& parts);

// An error node whose text is made of parts; the text is the parts joined.
class SaidNode : public Error::Node {
 public:
  explicit SaidNode(ErrorParts parts, std::optional<Error> cause = std::nullopt)
      : parts_(std::move(parts)), cause_(std::move(cause)) {}
  std::string Text() const override;
  const Error* Unwrap() const override { return cause_ ? &*cause_ : nullptr; }
  const ErrorParts& Parts() const { return parts_; }

 private:
  ErrorParts parts_;
  std::optional<Error> cause_;
};

// Said({"the chat ended with status ", ServiceText(status)}): an error of
// those parts; with a cause, the cause stays in the chain (for Is and As)
// while the parts are its text. Said(cause, {"cannot reach x: ", cause,
// " (hint)"}) holds the cause mid-sentence, shown as it is shown alone.
Error Said(ErrorParts parts);
Error Said(Error cause, ErrorParts parts);

// How PartsOf reads a chain: a reader may say an error its own way (nullopt:
// as the walk says it), and may say once a wrapper whose prefix its cause's
// parts already begin with.
struct PartsReading {
  std::function<std::optional<ErrorParts>(const Error&)> said_as;
  bool repeat_once = false;
};

// The error's text in parts, walking the chain: a Said's parts with each
// cause said as it is said alone, a body carrier's Parts(), a wrapper's own
// words around its cause's parts. Joined, they read as Text() (unless the
// reader says otherwise).
ErrorParts PartsOf(const Error& err, const PartsReading& reading = {});

// Capability of an error that carries an HTTP status without being a
// generated-client error (the current-user lookup).
class StatusCarrier {
 public:
  virtual ~StatusCarrier() = default;
  virtual int StatusCode() const = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string text) { return Fail(Error::New(std::move(text))); }
inline Status Ok() { return {}; }

}  // namespace core
