#!/usr/bin/env bash
# Two shops' data folders on one computer, one keyring: each folder keeps its
# own key, a restore for one leaves the other alone, the one entry of older
# versions moves to the folder it opens, a locked keyring is named as locked,
# and a copied or damaged cell, an emptied records file and sealed text fed
# back to the import are each refused with their file and place.
set -euo pipefail
: "${VARTELO_CLI:?}" "${SEAL_PROBE:?}" "${VARTELO_SOURCE_DIR:?}"
if [ -z "${VARTELO_KEYRING_READY:-}" ]; then
    exec dbus-run-session -- sh "$VARTELO_SOURCE_DIR/tests/notify/with-keyring" bash "$0" "$@"
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/vartelo-folders.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "folders_on_one_keyring: FAILED: $*" >&2; exit 1; }
sql() { python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); r = c.execute(sys.argv[2]).fetchall(); c.commit(); print("\n".join("|".join(map(str, x)) for x in r))' "$@"; }

# Both shops start with plain cards; the program's first start in each makes its key.
for shop in shop1 shop2; do
    "$VARTELO_CLI" --data-dir "$root/$shop" items add 商品 >/dev/null
    printf 'SECRET-%s NUMBER-%s\nSECRET-%s-2 NUMBER-%s-2\n' $shop $shop $shop $shop >"$root/$shop.txt"
    "$VARTELO_CLI" --data-dir "$root/$shop" stock import "$root/$shop.txt" --item 商品 >/dev/null
    probe=$("$SEAL_PROBE" "$root/$shop")
    [ "$(sed -n 1p <<<"$probe")" = sealed ] || fail "$shop first start: $probe"
    sed -n 2p <<<"$probe" >"$root/$shop.recovery"
done
[ "$(cat "$root/shop1.recovery")" != "$(cat "$root/shop2.recovery")" ] || fail "one key for both shops"

# Shop 2's key restored (its folder came back from a backup) leaves shop 1 working.
"$VARTELO_CLI" --data-dir "$root/shop2" key restore <"$root/shop2.recovery" >/dev/null || fail "shop 2 restore"
if "$VARTELO_CLI" --data-dir "$root/shop1" key restore <"$root/shop2.recovery" >/dev/null 2>&1; then
    fail "shop 2's key taken for shop 1"
fi
for shop in shop1 shop2; do
    "$VARTELO_CLI" --data-dir "$root/$shop" stock list | grep -q $'NUMBER-'$shop$'\tSECRET-'$shop ||
        fail "$shop lists no more"
done

# A folder of an older version: its key in the one entry for all folders.
"$SEAL_PROBE" --as-older-version "$root/shop1" || fail "could not set up the older entry"
[ "$("$SEAL_PROBE" --entries "$root/shop1")" = $'own no\nshared yes' ] || fail "older entry not in place"
"$VARTELO_CLI" --data-dir "$root/shop2" stock list >/dev/null || fail "shop 2 after the older entry"
[ "$("$SEAL_PROBE" --entries "$root/shop1")" = $'own no\nshared yes' ] || fail "moved to a folder it does not open"
"$VARTELO_CLI" --data-dir "$root/shop1" stock list | grep -q 'NUMBER-shop1' || fail "shop 1 not migrated"
[ "$("$SEAL_PROBE" --entries "$root/shop1")" = $'own yes\nshared no' ] || fail "older entry not moved"

# A locked keyring: said so, nothing changes; unlocked, the same command works.
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null
before=$(cat "$root"/shop1/*.edb | sha256sum)
if out=$("$VARTELO_CLI" --data-dir "$root/shop1" stock list 2>&1); then fail "listed behind a locked keyring"; fi
grep -q '已锁定' <<<"$out" || fail "locked keyring not named: $out"
if grep -q '没有加密它们的密钥' <<<"$out"; then fail "locked keyring taken for a missing key: $out"; fi
[ "$(cat "$root"/shop1/*.edb | sha256sum)" = "$before" ] || fail "files changed behind a locked keyring"
# The seller's unlock: a daemon that takes over with the password.
printf '%s' 'vartelo-test-keyring' | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1
"$VARTELO_CLI" --data-dir "$root/shop1" stock list | grep -q 'NUMBER-shop1' || fail "not usable once unlocked"

# A stock cell copied over another card's: that card is no stock and no code.
stock="$root/shop1/库存卡密.edb"
sql "$stock" 'UPDATE records SET "宝贝卡号" = (SELECT "宝贝卡号" FROM records WHERE seq = 2),
              "宝贝卡密" = (SELECT "宝贝卡密" FROM records WHERE seq = 2) WHERE seq = 1' >/dev/null
out=$("$VARTELO_CLI" --data-dir "$root/shop1" stock list)
grep -q $'^1\t商品\t【卡密无法解密】\t【卡密无法解密】$' <<<"$out" || fail "copied cell opened: $out"
[ "$("$VARTELO_CLI" --data-dir "$root/shop1" items list)" = $'商品\t1' ] || fail "an unreadable card counted as stock"

# Sealed text read back through the import is refused, naming its lines.
sql "$stock" 'SELECT "宝贝卡密" || " " || "宝贝卡号" FROM records' >"$root/backup.txt"
if out=$("$VARTELO_CLI" --data-dir "$root/shop2" stock import "$root/backup.txt" --item 商品 2>&1); then
    fail "sealed text imported: $out"
fi
grep -q 'line 2' <<<"$out" || fail "lines not named: $out"

# The marker gone: the key would write it anew, but the copied cell does not
# open, so the table stays refused, untouched.
sql "$stock" 'DROP TABLE card_seal' >/dev/null
before=$(sha256sum <"$stock")
if out=$("$VARTELO_CLI" --data-dir "$root/shop1" stock list 2>&1); then fail "a damaged table listed: $out"; fi
grep -q 'card_seal' <<<"$out" || fail "lost marker not named: $out"
[ "$(sha256sum <"$stock")" = "$before" ] || fail "the damaged table was changed"

# A record whose cells came from elsewhere: the export says so and fails.
cells=$(sql "$root/shop2/库存卡密.edb" 'SELECT "宝贝卡号", "宝贝卡密" FROM records LIMIT 1')
sql "$root/shop2/已发卡密.edb" "INSERT INTO records(\"宝贝名称\", \"订单编号\", \"买家旺旺\", \"购买数量\", \"已发卡号\",
     \"已发卡密\", \"已发备注\", \"发货时间\") VALUES('商品', 'T1', 'b', '1', '${cells%%|*}', '${cells##*|}', '', 'x')" >/dev/null
if out=$("$VARTELO_CLI" --data-dir "$root/shop2" records export --csv "$root/out.csv" 2>&1); then
    fail "an export with an unreadable record passed: $out"
fi
grep -q '1 record could not be read' <<<"$out" || fail "unreadable records not counted: $out"
grep -q '【卡密无法解密】' "$root/out.csv" || fail "the export file lacks the record"

# An emptied records file is named, not taken for plain codes.
: >"$root/shop2/已发卡密.edb"
out=$("$VARTELO_CLI" --data-dir "$root/shop2" stock list 2>&1) || fail "stock unusable for an emptied records file: $out"
grep -q '已发卡密.edb 是空文件' <<<"$out" || fail "emptied file not named: $out"
if grep -q '明文' <<<"$out"; then fail "said the codes are plain: $out"; fi
echo "folders_on_one_keyring: passed"
