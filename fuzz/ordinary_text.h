// Developer text as a deployment's replies hold it (unified diffs, compiler
// and test-runner output, logfmt, JSON and YAML log lines, prompts with
// code), and credentials to plant in it, each with what its masked form
// reads. The maskers' check of ordinary text reads these: planted
// credentials are masked, every other byte is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ordinary_text {

// Code: kept byte for byte as content (diffs, prompts, files).
inline constexpr std::string_view kCode[] = {
    "diff --git a/db/pool.py b/db/pool.py",
    "--- a/db/pool.py",
    "+++ b/db/pool.py",
    "@@ -12,7 +12,8 @@ class Pool:",
    "-conn = connect(password=old_pw, host=h)  # keep",
    "+conn = connect(password=get_pw(), host=h, timeout=5)  # faster",
    "-pool=5",
    "+pool=50, timeout=3",
    "+token_count = len(tokens) + 1",
    "+self.api_key = api_key  # store",
    "+client_secret=cfg.secret, scope=all",
    "+    headers = {\"Authorization\": \"Bearer \" + token}",
    "+    secret_name: db-main",
    "+    password_file: /run/secrets/db",
    "+export DATABASE_URL=\"postgres://app@db.internal:5432/app\"",
    "Fix the issue in src/auth/session.go:42: the session cookie is never refreshed.",
    "```go\nfunc (s *Store) Token(ctx context.Context) (string, error) {\n\treturn s.cache.Get(ctx, \"token\")\n}\n```",
    "Replace `os.Getenv(\"API_KEY\")` with `cfg.APIKey` and keep the fallback.",
    "+    - run: npm test -- --runInBand",
    "+FROM python:3.12-slim AS build",
};

// Output and log lines: kept byte for byte by every masker.
inline constexpr std::string_view kOutput[] = {
    "src/secret.cc:10:5: error: expected ';' before '}' token",
    "src/token.cc:88:12: warning: unused variable 'count' [-Wunused-variable]",
    "--- FAIL: TestPasswordHash (0.00s)",
    "    hash_test.go:31: hash mismatch: got 3, want 4",
    "FAILED tests/test_auth.py::test_login_redirect - AssertionError: assert 302 == 200",
    "=== RUN   TestTokenRefresh",
    "PASS: 1243 tests, 0 failures, 12 skipped in 48.2s",
    "level=info ts=2025-03-01T09:30:00Z msg=\"request done\" method=GET path=/api/v1/items status=200 took=12ms",
    "level=warn msg=\"retrying\" attempt=2 backoff=250ms token_ttl=3600s",
    R"({"level":"info","ts":"2025-03-01T09:30:00Z","msg":"user logged in","user":"ann","max_tokens":4096})",
    R"({"level":"error","msg":"upstream timeout","url":"https://api.example.com/v1/items?page=2","elapsed":"5s"})",
    "time: 2025-03-01T09:30:00Z\nlevel: info\nmsg: cache warmed\nentries: 1200",
    "api_key_id: ak_0123 rotated at 2025-03-01T09:30:00Z",
    "token_endpoint: https://idp.example/oauth/token",
    "passwordUpdatedAt=2025-03-01T09:30:00Z user=ann",
    "Compiling corvane v0.1.0 (/work/src)",
    "npm WARN deprecated inflight@1.0.6: This module is not supported",
    "ok  \tgithub.com/acme/shop/internal/cart\t0.412s\tcoverage: 81.2% of statements",
};

// Rows of service text with no credential in them, as logs, chat and task
// rows, agent replies and error details hold them: diffs, YAML, stack
// traces, SQL, compiler and test output, and rows whose words name secrets
// ("tokens: 5", "password: (not set)"). Every path that shows service text
// shows each of them byte for byte.
inline constexpr std::string_view kRows[] = {
    "Used tokens: 1532",
    "max_output_tokens: 4096",
    "tokens: 5",
    "password: (not set)",
    "Refactored cache.go: added LRU eviction",
    "All 42 tests pass",
    "session = requests.Session()",
    "auth = HTTPBasicAuth(user, pw)",
    "Run corvane login --token <token> to register a key",
    "UPDATE users SET password_hash = $1 WHERE id = $2",
    "SELECT id, api_key_id, created_at FROM keys WHERE owner = 'ann' LIMIT 50;",
    "INSERT INTO audit (actor, action) VALUES ('ann', 'rotate_secret');",
    "secret: db-main",
    "  password_file: /run/secrets/db",
    "  secretKeyRef:\n    name: app-secrets\n    key: DB_PASS",
    "env:\n  - name: API_TOKEN\n    valueFrom:\n      secretKeyRef: {name: api, key: token}",
    "token_budget: 8000 # per request",
    "auth:\n  enabled: true\n  provider: oidc",
    "Traceback (most recent call last):",
    "  File \"/app/auth/tokens.py\", line 88, in refresh",
    "    raise TokenExpired(f\"token for {user} expired\")",
    "auth.tokens.TokenExpired: token for ann expired",
    "java.lang.IllegalStateException: secret store not ready",
    "\tat com.acme.auth.KeyStore.load(KeyStore.java:57)",
    "panic: runtime error: invalid memory address [recovered]",
    "goroutine 17 [running]:\nmain.(*Server).auth(0xc000102000)\n\t/src/server.go:120 +0x1d",
    "diff --git a/auth/session.go b/auth/session.go",
    "@@ -40,6 +40,9 @@ func (s *Session) Refresh() error {",
    "-\ttoken := s.token",
    "+\ttoken, err := s.store.Token(ctx)",
    "+password = os.environ.get(\"DB_PASSWORD\", \"\")",
    "+api_key: ${API_KEY}",
    "src/secret.cc:10:5: error: expected ';' before '}' token",
    "--- FAIL: TestPasswordHash (0.00s)",
    "PASS: 1243 tests, 0 failures, 12 skipped in 48.2s",
    "level=info msg=\"token refreshed\" user=ann ttl=3600s",
    R"({"level":"info","msg":"user logged in","user":"ann","max_tokens":4096})",
    "Authorization header missing; send Bearer <token>",
    "Bearer scheme required",
    "mysql --password option is deprecated",
    "key rotation: 3 keys rotated, 0 failed",
    "Set passwordless=true for the service account",
    "cache hit ratio: 0.93 (tokens cached: 120)",
    "Step 3/7: pip install -r requirements.txt",
    "warning: secret scanning skipped for 2 files",
    "https://ci.example.com/acme/shop/-/jobs/4411",
    "git@github.com:acme/shop.git",
    "ok  \tgithub.com/acme/shop/internal/cart\t0.412s",
};

// A credential to plant, and what it reads masked.
struct Planted {
  std::string_view text, masked;
};
inline constexpr Planted kPlanted[] = {
    {"ghp_aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5", "[REDACTED]"},
    {"github_pat_11ABCDEFG0123456789_abcdefghijKLMNOPQRST", "[REDACTED]"},
    {"glpat-AbCdEf0123456789xYz_", "[REDACTED]"},
    {"xoxb-1234567890-abcdefGHIJ", "[REDACTED]"},
    {"sk-proj-Ab12Cd34Ef56Gh78Ij90Kl12", "[REDACTED]"},
    {"AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q", "[REDACTED]"},
    {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk", "[REDACTED]"},
    {"AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "[REDACTED] [REDACTED]"},
    {"https://bob:Hunter2Pw@git.example/r.git", "https://bob:xxxxx@git.example/r.git"},
    {"redis bob:pw2Zq7@cache:6379", "redis bob:xxxxx@cache:6379"},
    {"Basic dXNlcjpodW50ZXIy", "Basic [REDACTED]"},
    {"Bearer 3f9aK2mQx7Lz", "Bearer [REDACTED]"},
    {"--password Hunter2Pw", "--password [REDACTED]"},
    {"mysql -u root -pHunter2Pw", "mysql -u root -p[REDACTED]"},
    {"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7b\n-----END RSA PRIVATE KEY-----",
     "-----BEGIN RSA PRIVATE KEY-----\n[REDACTED]\n-----END RSA PRIVATE KEY-----"},
};

// A text of a few lines, with credentials planted between words of some of
// them, and the text as it reads masked. `pick(n)` chooses a number below n.
// With `code`, lines of code are among them (content); without, only output
// and log lines (any service text).
struct Built {
  std::string text, want;
};
template <class Pick>
Built Build(Pick pick, bool code) {
  Built b;
  const size_t lines = 1 + pick(6);
  for (size_t l = 0; l < lines; ++l) {
    if (l > 0) b.text += '\n', b.want += '\n';
    std::string_view line = code && pick(2) == 0 ? kCode[pick(std::size(kCode))] : kOutput[pick(std::size(kOutput))];
    if (pick(3) != 0) {
      b.text += line;
      b.want += line;
      continue;
    }
    // Planted after a blank of the line (or at its end), as a word of its own.
    const Planted& p = kPlanted[pick(std::size(kPlanted))];
    size_t at = line.size();
    for (size_t n = pick(4), i = 0; n > 0 && i < line.size(); ++i) {
      if (line[i] == ' ' && --n == 0) at = i + 1;
    }
    const std::string_view before = line.substr(0, at), after = line.substr(at);
    const std::string gap_in = at == line.size() ? " " : "", gap_out = at == line.size() ? "" : " ";
    b.text += std::string(before) + gap_in + std::string(p.text) + gap_out + std::string(after);
    b.want += std::string(before) + gap_in + std::string(p.masked) + gap_out + std::string(after);
  }
  return b;
}

}  // namespace ordinary_text
