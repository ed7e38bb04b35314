// Error lines whose service parts hold the run's key in several spellings
// or a credential known by its shape, and whose words (the program's and
// the service's) name secrets without holding any: every place that shows
// an error masks the first and keeps the second as written.
#pragma once

#include <string>
#include <vector>

#include "internal/core/error.h"

namespace core::shown_error_cases {

// A run's key, registered as the run's secret before the cases are shown.
inline const std::string kRunKey = "rk-9f8e7d6c5b4a/Own+Key";

struct Case {
  const char* name;
  ErrorParts parts;
  std::vector<std::string> hidden;  // none of these may be shown
  std::vector<std::string> kept;    // each shown as written
};

inline std::vector<Case> Cases() {
  return {
      {"the run's key as it was sent",
       {"token check failed: ", ServiceText("echo " + kRunKey + " back")},
       {"9f8e7d6c5b4a"},
       {"token check failed: ", "echo ", " back"}},
      {"the run's key JSON-escaped",
       {"password reset refused: ", ServiceText(R"({"got":"rk-9f8e7d6c5b4a\/Own+Key"})")},
       {"9f8e7d6c5b4a"},
       {"password reset refused: "}},
      {"the run's key percent-encoded",
       {"token: not set; ", ServiceText("see rk-9f8e7d6c5b4a%2FOwn%2BKey")},
       {"9f8e7d6c5b4a"},
       {"token: not set; "}},
      {"a bearer credential",
       {"token: not set; ", ServiceText("sent Authorization: Bearer EvBr-7766 twice")},
       {"EvBr-7766"},
       {"token: not set; ", "sent Authorization: Bearer ", " twice"}},
      // A service's words are shown as it wrote them: a name masks nothing.
      {"name=value and name: value pairs",
       {"CORVANE_API_KEY: required; password=required: ", ServiceText("password=EvPw-Hunter2 then token: EvTok-8899")},
       {},
       {"CORVANE_API_KEY: required; password=required: password=EvPw-Hunter2 then token: EvTok-8899"}},
      {"a quoted secret field",
       {"the ", ServiceText("failed"), " end said: ", ServiceText(R"(echo {"api_key":"EvKey-4455"} back)"),
        " (token: none)"},
       {},
       {R"(the failed end said: echo {"api_key":"EvKey-4455"} back (token: none))"}},
      {"spellings of a password's name",
       {"Pwd: ", ServiceText("Pwd=LoginPwd-77 PASSWD: LoginPw-66; api-key: ak-5544")},
       {},
       {"Pwd: Pwd=LoginPwd-77 PASSWD: LoginPw-66; api-key: ak-5544"}},
  };
}

}  // namespace core::shown_error_cases
