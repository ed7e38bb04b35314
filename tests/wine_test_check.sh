#!/usr/bin/env bash
# scripts/wine-test.sh with a stand-in emulator: a test list that fails once
# (or hangs once) is read again and the run goes on; one that fails twice
# fails, showing what each attempt wrote. A test run that began keeps its
# verdict; one whose program ended before a test began is started again.
#   wine_test_check.sh <path of wine-test.sh>
set -uo pipefail
wrapper="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Counts its starts in $dir/starts. A listing fails while the count is at
# most FAILS (printing "boom <n>"), or sleeps at the first start with HANG.
# A test run ends before a test begins while the count is at most
# RUN_FAILS, else it begins and ends with RUN_STATUS.
cat >"$dir/emulator" <<'EOF'
#!/usr/bin/env bash
n=$(($(cat "$STARTS" 2>/dev/null || echo 0) + 1))
echo "$n" >"$STARTS"
for arg; do
  if [ "$arg" = --gtest_list_tests ]; then
    [ -n "${HANG:-}" ] && [ "$n" = 1 ] && exec sleep 60
    if [ "$n" -le "${FAILS:-0}" ]; then
      echo "boom $n"
      exit 1
    fi
    printf 'Suite.\n  Case\n'
    exit 0
  fi
done
if [ "$n" -le "${RUN_FAILS:-0}" ]; then
  echo "boom $n"
  exit 3
fi
echo "[==========] ran: $*"
exit "${RUN_STATUS:-0}"
EOF
chmod +x "$dir/emulator"

failures=0
# check <name> <want status> <want stdout> <want in stderr ("" for empty)> <want starts> [VAR=value...] -- <arguments>
check() {
  local name="$1" want_status="$2" want_out="$3" want_err="$4" want_starts="$5"
  shift 5
  local vars=()
  while [ "$1" != -- ]; do
    vars+=("$1")
    shift
  done
  shift
  rm -f "$dir/starts"
  local status=0
  env STARTS="$dir/starts" "${vars[@]}" bash "$wrapper" "$dir/emulator" "$@" >"$dir/out" 2>"$dir/err" || status=$?
  local out err starts
  out=$(cat "$dir/out")
  err=$(cat "$dir/err")
  starts=$(cat "$dir/starts")
  local bad=""
  [ "$status" = "$want_status" ] || bad+=" status $status (want $want_status);"
  [ "$out" = "$want_out" ] || bad+=" stdout [$out] (want [$want_out]);"
  if [ -z "$want_err" ]; then
    [ -z "$err" ] || bad+=" stderr [$err] (want none);"
  else
    [[ "$err" == *"$want_err"* ]] || bad+=" stderr [$err] (want [$want_err] in it);"
  fi
  [ "$starts" = "$want_starts" ] || bad+=" $starts starts (want $want_starts);"
  if [ -n "$bad" ]; then
    echo "FAIL $name:$bad"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

list=$'Suite.\n  Case'
check "a list read at once" 0 "$list" "" 1 -- prog.exe --gtest_list_tests
check "a list that failed once is read again" 0 "$list" "boom 1" 2 FAILS=1 -- prog.exe --gtest_list_tests
check "a list that fails twice fails with both outputs" 1 "boom 2" "boom 1" 2 FAILS=2 -- prog.exe --gtest_list_tests
check "a list that hung once is read again" 0 "$list" "timed out after 1s" 2 HANG=1 CORVANE_TEST_LIST_TIMEOUT=1 -- \
  prog.exe --gtest_list_tests
ran="[==========] ran: prog.exe --gtest_filter=Suite.Case"
check "a test run that passes is run once" 0 "$ran" "" 1 FAILS=5 -- prog.exe --gtest_filter=Suite.Case
check "a test that began and failed keeps its verdict" 1 "$ran" "" 1 RUN_STATUS=1 -- prog.exe --gtest_filter=Suite.Case
check "a program that ended before a test began starts once more" 0 "boom 1"$'\n'"$ran" "before a test began" 2 \
  RUN_FAILS=1 -- prog.exe --gtest_filter=Suite.Case
check "one that never began twice fails with both outputs" 3 $'boom 1\nboom 2' "before a test began" 2 RUN_FAILS=2 -- \
  prog.exe --gtest_filter=Suite.Case
[ "$failures" = 0 ]
