#!/usr/bin/env bash
# The demo's flow with exact outcomes: a dozen orders of the demo (three
# monitored items, one short of cards, one unmonitored item, a title with
# "&mdash;", one buyer with two orders) delivered by the program against the
# stand-in marketplace and messenger client. Then cards for the short item are
# imported with vartelo-cli while the program runs, and the held-back order goes
# out at a following pass with exactly those cards.
# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"
# shellcheck source=tests/e2e/expect.sh
source "$(dirname "$0")/expect.sh"

seed_demo_items
start_market_sim "$demo_data/orders.json"
start_im_sim

log "starting the program; its first scan comes one interval (20 s) after the login"
start_program

# Page order, the oldest cards first. 晚风's order of two 网易 cards finds only
# one left after 青柠&汽水's and stays pending; 白桃乌龙's order behind it still
# gets the last card. 路过的猫 ordered an item that is not monitored.
expect_delivered 2026121300001 "星河小鹿" "王者荣耀点券100" "WZN0001 WZS0001X"
expect_delivered 2026121300002 "tb_moon 77" "腾讯视频VIP月卡" "TXN0001 TXS0001X TXN0002 TXS0002X"
expect_delivered 2026121300003 "青柠&汽水" "网易一卡通—50元" "WYN0001 WYS0001X"
expect_delivered 2026121300004 "阿飞" "王者荣耀点券100" "WZN0002 WZS0002X WZN0003 WZS0003X WZN0004 WZS0004X"
expect_delivered 2026121300006 "星河小鹿" "腾讯视频VIP月卡" "TXN0003 TXS0003X"
expect_delivered 2026121300008 "kid?2025" "王者荣耀点券100" "WZN0005 WZS0005X WZN0006 WZS0006X"
expect_delivered 2026121300009 "海盐芝士" "腾讯视频VIP月卡" "TXN0004 TXS0004X TXN0005 TXS0005X TXN0006 TXS0006X"
expect_delivered 2026121300010 "白桃乌龙" "网易一卡通—50元" "WYN0002 WYS0002X"
expect_delivered 2026121300011 "山有木兮" "王者荣耀点券100" "WZN0007 WZS0007X"
expect_delivered 2026121300012 "一只阿柴" "腾讯视频VIP月卡" "TXN0007 TXS0007X"

until_true 120 "first pass shipping the ten deliverable orders" shipped_at_least 10
log "first pass done: $(shipped_count) orders shipped"

check_transcript_exact
check_records_exact
check_shipments_exact
check_stock_exact <<'EOF'
王者荣耀点券100	WZN0008	WZS0008X
王者荣耀点券100	WZN0009	WZS0009X
王者荣耀点券100	WZN0010	WZS0010X
腾讯视频VIP月卡	TXN0008	TXS0008X
EOF

log "importing three 网易 cards with vartelo-cli while the program runs"
cli stock import "$e2e_data/restock-wyykt.txt" --item "网易一卡通—50元" >/dev/null ||
    fail "vartelo-cli stock import failed while the program runs"

# The import comes after the first pass; the next pass starts one interval
# after that pass ended.
until_true 90 "following pass shipping the held-back order" order_shipped 2026121300007
log "held-back order shipped"

expect_delivered 2026121300007 "晚风" "网易一卡通—50元" "WYN0003 WYS0003X WYN0004 WYS0004X"
check_transcript_exact
check_records_exact
check_shipments_exact
check_stock_exact <<'EOF'
王者荣耀点券100	WZN0008	WZS0008X
王者荣耀点券100	WZN0009	WZS0009X
王者荣耀点券100	WZN0010	WZS0010X
腾讯视频VIP月卡	TXN0008	TXS0008X
网易一卡通—50元	WYN0005	WYS0005X
EOF

# The CSV export carries the same records to a spreadsheet: a BOM, a title
# line, one line per record.
cli records export --csv "$run/records.csv" || fail "vartelo-cli records export failed"
[ "$(head -c 3 "$run/records.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "the CSV export has no UTF-8 BOM"
[ "$(wc -l <"$run/records.csv")" -eq 19 ] || fail "the CSV export does not hold a title line and 18 records"

# Sealed at rest: no card code of the run, delivered or in stock, is in the
# clear in any file under data/ (tables, their logs, settings, log).
codes="$run/codes.txt"
cat "$demo_data"/stock/*.txt "$e2e_data/restock-wyykt.txt" | tr ' \r' '\n\n' | grep -v '^$' >"$codes"
[ "$(wc -l <"$codes")" -gt 40 ] || fail "the list of codes to look for is short"
if grep -r -a -F -l -f "$codes" "$data"; then fail "card codes in the clear in the files above"; fi
# A table's newest commits may still be in its write-ahead log.
for table in 库存卡密 已发卡密; do
    grep -a -q 'v2:' "$data/$table.edb" "$data/$table.edb-wal" 2>/dev/null ||
        fail "$table.edb holds no sealed values"
done

kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
log "passed"
