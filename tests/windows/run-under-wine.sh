#!/usr/bin/env bash
# Runs the cross-compiled Windows test programs under Wine in a throwaway prefix:
#   run-under-wine.sh DIR   (DIR holds vartelo-win32-test.exe, vartelo-win32-files-test.exe
#                            and im-sim-win32.exe)
# The files test runs first, on C:\Users\张三\Desktop\发卡 数据 (it makes the folder).
# The stand-in client is installed as C:\Program Files\AliWangWang\AliIM.exe and
# registered for aliim: with "reg add", in three phases: no handler, a quoted
# REG_SZ command, a REG_EXPAND_SZ command.
# Exit 0 with a SKIP line only when Wine itself cannot start; every other
# problem is a failure. Every Wine call is bounded in time.
set -u

dir=${1:?usage: run-under-wine.sh DIR}
test_exe=$dir/vartelo-win32-test.exe
files_exe=$dir/vartelo-win32-files-test.exe
client_exe=$dir/im-sim-win32.exe

say() { printf 'run-under-wine: %s\n' "$*"; }
fail() { say "FAIL: $*"; exit 1; }
skip() { say "SKIP: $*"; exit 0; }

for exe in "$test_exe" "$files_exe" "$client_exe"; do
  [ -f "$exe" ] || fail "$exe is missing: install MinGW-w64 (scripts/setup), reconfigure and build"
done

wine=
for candidate in "${WINE:-}" "$(command -v wine64 || true)" /usr/lib/wine/wine64 "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
done
[ -n "$wine" ] || skip "no wine64 found (Debian package wine64)"
wineserver=
for candidate in "$(dirname "$wine")/wineserver" "$(command -v wineserver || true)" /usr/lib/wine/wineserver; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver=$candidate; break; fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vartelo-wine.XXXXXX") || fail "cannot make a temp directory"
xvfb_pid=
cleanup() {
  if [ -n "$wineserver" ]; then timeout 30 "$wineserver" -k >/dev/null 2>&1; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

export WINEPREFIX=$tmp/prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# A Unix TZ reaches the Windows C runtime as its own TZ variable, which it reads
# in another syntax; a Windows machine has none.
unset TZ
# Without these Wine offers to download and install Mono and Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || fail "no DISPLAY and no Xvfb (Debian package xvfb)"
  # -displayfd picks a free display and writes its number once the server is ready.
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$tmp/display" ] || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
  export DISPLAY=":$(head -n1 "$tmp/display")"
  say "Xvfb on $DISPLAY"
fi

say "wineboot in $WINEPREFIX ($("$wine" --version 2>/dev/null | head -n1))"
if ! timeout 300 "$wine" wineboot --init >"$tmp/wineboot.log" 2>&1; then
  cat "$tmp/wineboot.log"
  skip "Wine cannot start here (wineboot failed)"
fi
[ -n "$wineserver" ] && timeout 120 "$wineserver" -w

client_dir="$WINEPREFIX/drive_c/Program Files/AliWangWang"
mkdir -p "$client_dir" && cp "$client_exe" "$client_dir/AliIM.exe" || fail "cannot install the stand-in client"

failed=0
say "files, lock, console and log"
timeout 600 "$wine" "$files_exe"
status=$?
if [ "$status" -ne 0 ]; then
  say "files test failed (exit $status$([ "$status" -eq 124 ] && echo ', timed out'))"
  failed=1
fi
[ -n "$wineserver" ] && timeout 30 "$wineserver" -k >/dev/null 2>&1

run_phase() {
  local phase=$1 limit=$2
  say "phase $phase"
  timeout "$limit" "$wine" "$test_exe" "$phase"
  local status=$?
  if [ "$status" -ne 0 ]; then
    say "phase $phase failed (exit $status$([ "$status" -eq 124 ] && echo ', timed out'))"
    failed=1
  fi
  # Children left behind (a client that never ended) must not reach the next phase.
  [ -n "$wineserver" ] && timeout 30 "$wineserver" -k >/dev/null 2>&1
}
reg_add() {
  timeout 120 "$wine" reg add 'HKCR\aliim\Shell\Open\Command' /ve "$@" /f >/dev/null \
    || { say "reg add $* failed"; failed=1; }
}

run_phase registry-absent 120
reg_add /d '"C:\Program Files\AliWangWang\AliIM.exe" "%1"'
run_phase main 600
reg_add /t REG_EXPAND_SZ /d '"%ProgramFiles%\AliWangWang\AliIM.exe" "%1"'
run_phase registry-expand 120

if [ "$failed" -ne 0 ]; then fail "see the phases above"; fi
say "PASS"
