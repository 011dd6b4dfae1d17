#!/usr/bin/env bash
# A seller's stock on a first computer, then the data directory on a second
# one: sealed on disk, unusable there without the key, usable again after
# `vartelo-cli key restore` with the recovery text. Each "computer" is a HOME
# with its own Secret Service (gnome-keyring in a private D-Bus session).
set -euo pipefail
: "${VARTELO_CLI:?}" "${SEAL_PROBE:?}" "${VARTELO_SOURCE_DIR:?}"
root=$(mktemp -d "${TMPDIR:-/tmp}/vartelo-move.XXXXXX")
trap 'rm -rf "$root"' EXIT
data="$root/data"

fail() { echo "move_computer: FAILED: $*" >&2; exit 1; }

# on COMPUTER COMMAND...: runs in that computer's HOME and keyring session.
on() {
    local home="$root/$1"
    shift
    mkdir -p "$home"/{share,runtime}
    chmod 700 "$home/runtime"
    HOME="$home" XDG_DATA_HOME="$home/share" XDG_RUNTIME_DIR="$home/runtime" \
        dbus-run-session -- sh "$VARTELO_SOURCE_DIR/tests/notify/with-keyring" "$@"
}
cli() { "$VARTELO_CLI" --data-dir "$data" "$@"; }
codes_in_files() { cat "$data"/*.edb | grep -a -c -E 'SECRET-[0-9]|NUMBER-[0-9]' || true; }

# Written by an older version: plain codes.
on first "$VARTELO_CLI" --data-dir "$data" items add 测试商品 >/dev/null
printf 'SECRET-1 NUMBER-1\nSECRET-2 NUMBER-2\n' >"$root/cards.txt"
on first "$VARTELO_CLI" --data-dir "$data" stock import "$root/cards.txt" --item 测试商品 >/dev/null
[ "$(codes_in_files)" -gt 0 ] || fail "the seed is not plain"

# The first start makes the key, shows its recovery text and seals the files.
probe=$(on first "$SEAL_PROBE" "$data")
[ "$(sed -n 1p <<<"$probe")" = sealed ] || fail "first start: $probe"
recovery=$(sed -n 2p <<<"$probe")
[ "${#recovery}" -eq 69 ] || fail "recovery text: $recovery"
[ "$(codes_in_files)" -eq 0 ] || fail "codes left plain in the files"
on first "$VARTELO_CLI" --data-dir "$data" stock list | grep -q $'NUMBER-1\tSECRET-1' || fail "first computer lists"
# A second start reads the same key back and makes none.
[ "$(on first "$SEAL_PROBE" "$data")" = sealed ] || fail "second start"

# The second computer: no key. Nothing is read, nothing changes.
before=$(cat "$data"/*.edb | sha256sum)
if out=$(on second "$VARTELO_CLI" --data-dir "$data" stock list 2>&1); then fail "listed without the key: $out"; fi
grep -q 'key restore' <<<"$out" || fail "no word on restoring: $out"
[ "$(on second "$SEAL_PROBE" "$data")" = locked ] || fail "the program would run unlocked"
[ "$(cat "$data"/*.edb | sha256sum)" = "$before" ] || fail "files changed without the key"

# A mistyped recovery text and a wrong key change nothing.
wrong="${recovery:0:5}$([ "${recovery:5:1}" = Z ] && echo Y || echo Z)${recovery:6}"
if on second "$VARTELO_CLI" --data-dir "$data" key restore <<<"$wrong" >/dev/null 2>&1; then fail "typo taken"; fi
other=$(on third "$SEAL_PROBE" "$root/other-data" | sed -n 2p)
if on second "$VARTELO_CLI" --data-dir "$data" key restore <<<"$other" >/dev/null 2>&1; then fail "wrong key taken"; fi
[ "$(cat "$data"/*.edb | sha256sum)" = "$before" ] || fail "files changed by a refused restore"

# The right text, with the seller's own spacing.
on second "$VARTELO_CLI" --data-dir "$data" key restore <<<"$(tr 'A-Z-' 'a-z ' <<<"$recovery")" >/dev/null ||
    fail "restore refused"
on second "$VARTELO_CLI" --data-dir "$data" stock list | grep -q $'NUMBER-2\tSECRET-2' || fail "second computer lists"

# No credential store at all on sealed data: refused, with the reason.
if out=$(HOME="$root/fourth" DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus" "$VARTELO_CLI" --data-dir "$data" \
    stock list 2>&1); then fail "listed without a credential store"; fi
grep -q '凭据存储' <<<"$out" || fail "unreachable store not said: $out"
echo "move_computer: passed"
