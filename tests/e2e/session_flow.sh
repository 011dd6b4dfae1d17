#!/usr/bin/env bash
# The marketplace session ends while the program is monitoring, with orders
# waiting. The program must say so at its next pass (in its log, never "no
# orders"), get a session back by itself (market-sim's --auto-login plays a
# seller whose remembered login still holds), and then deliver the waiting
# orders, each exactly once. The log must never hold a card number or secret.
# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"
# shellcheck source=tests/e2e/expect.sh
source "$(dirname "$0")/expect.sh"

seed_demo_items
start_market_sim "$e2e_data/session-orders.json"
start_im_sim
event_log="$data/log/vartelo.log"

log "starting the program; its first scan comes one interval (20 s) after the login"
start_program
until_true 90 "first pass shipping the first order" order_shipped 2026121390001
grep -q '\[程序\] 程序启动' "$event_log" || fail "the log has no start line"
grep -q '\[程序\] 开启监控' "$event_log" || fail "the log has no line for monitoring on"

log "ending the marketplace session, then two orders arrive"
curl -fsS -X POST -H 'Content-Type: application/json' --data '{}' "http://$market/__sim/expire-session" >/dev/null
curl -fsS -X POST -H 'Content-Type: application/json' --data-binary @"$e2e_data/session-later-orders.json" \
    "http://$market/__sim/orders" >/dev/null

# The next pass comes at most one interval (20 s) after the last one ended.
log_has() { grep -qF "$1" "$event_log" 2>/dev/null; }
until_true 40 "log line for the lost login within one pass" log_has "[问题] 问题开始：登录失效，请重新登录淘宝"
log "the program noticed the lost login"
until_true 60 "log line for the login coming back" log_has "[问题] 问题解除：登录已恢复"
until_true 60 "the waiting orders shipped" order_shipped 2026121390003
until_true 30 "the waiting orders shipped" order_shipped 2026121390002
log "both waiting orders shipped after the new login"

expect_delivered 2026121390001 "星河小鹿" "王者荣耀点券100" "WZN0001 WZS0001X"
expect_delivered 2026121390002 "tb_moon 77" "腾讯视频VIP月卡" "TXN0001 TXS0001X TXN0002 TXS0002X"
expect_delivered 2026121390003 "阿飞" "王者荣耀点券100" "WZN0002 WZS0002X"
check_transcript_exact
check_records_exact
check_shipments_exact

# Every delivery in the log, with its order and buyer; no card code at all.
for order in 2026121390001 2026121390002 2026121390003; do
    grep -q "\[发货\] 发货：订单 $order，" "$event_log" || fail "the log has no delivery line for $order"
    grep -q "\[发货\] 淘宝发货 订单 $order：成功" "$event_log" || fail "the log has no shipment line for $order"
done
if grep -qE 'WZ[NS][0-9]|TX[NS][0-9]|WY[NS][0-9]' "$data"/log/*; then
    fail "the log holds a card number or secret: $(grep -hE 'WZ[NS][0-9]|TX[NS][0-9]|WY[NS][0-9]' "$data"/log/* | head -n 3)"
fi
# A pass that found nothing writes nothing: the only scan lines are the two
# that found new orders.
[ "$(grep -c '发现待发货订单' "$event_log")" -eq 2 ] || fail "the log has not exactly two 'found orders' lines"

kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
log "passed"
