// Error lines whose service parts hold credentials in several spellings and
// whose own words name secrets without holding any: every place that shows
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
      {"name=value and name: value pairs",
       {"CORVANE_API_KEY: required; password=required: ", ServiceText("password=EvPw-Hunter2 then token: EvTok-8899")},
       {"EvPw-Hunter2", "EvTok-8899"},
       {"CORVANE_API_KEY: required; password=required: "}},
      {"a quoted secret field",
       {"the ", ServiceText("failed"), " end said: ", ServiceText(R"(echo {"api_key":"EvKey-4455"} back)"),
        " (token: none)"},
       {"EvKey-4455"},
       {"the failed end said: ", " (token: none)"}},
      {"spellings of a password's name",
       {"Pwd: ", ServiceText("Pwd=LoginPwd-77 PASSWD: LoginPw-66; api-key: ak-5544")},
       {"LoginPwd-77", "LoginPw-66", "ak-5544"},
       {"Pwd: "}},
  };
}

}  // namespace core::shown_error_cases
