#!/usr/bin/env bash
# A crash in the middle of a pass: the program is killed (SIGKILL) while it is
# delivering, with some orders shipped, one recorded but not yet shipped and
# others still untouched; then it is started again on the same data directory
# and browser profile. The marketplace session is still valid, so monitoring
# comes back by itself and the next pass finishes the work, but for an order
# whose send the kill cut short: that one waits for the seller. No order may
# be delivered twice, no card lost or given twice, and no buyer may see cards
# recorded for someone else.
# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"

seed_demo_items
start_market_sim "$e2e_data/restart-orders.json"
start_im_sim
order_total=$(jq length "$e2e_data/restart-orders.json")

log "starting the program; its first scan comes one interval (20 s) after the login"
start_program

recorded_orders() { cli records list | cut -f2 | sort -u | wc -l; }

# The kill lands while an order is in flight: at least one order shipped,
# another already recorded but not shipped, and at least two not yet shipped,
# so that the restarted program has both an unfinished order and new ones.
deadline=$(($(date +%s) + 120))
while :; do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before the kill"
    [ "$(date +%s)" -lt "$deadline" ] || fail "the first pass did not start within 120 s"
    shipped=$(shipped_count)
    [ "$shipped" -le $((order_total - 3)) ] || fail "the pass got past the kill point unnoticed ($shipped shipped)"
    if [ "$shipped" -ge 1 ] && [ "$(recorded_orders)" -gt "$shipped" ]; then break; fi
    sleep 0.1
done
kill -KILL "$program_pid"
wait "$program_pid" 2>/dev/null || true
killed_pid=$program_pid
program_pid=
log "killed the program (SIGKILL): $(shipped_count) of $order_total orders shipped, $(recorded_orders) recorded"
[ "$(shipped_count)" -lt "$order_total" ] || fail "every order was shipped before the kill"

# The lock on the data directory went with the killed process, even while its
# browser helpers may still be ending.
! lock_is_held || fail "the data directory's lock outlived the killed program"
kill -KILL -- "-$killed_pid" 2>/dev/null || true

# An order whose send the kill cut short may or may not have reached its buyer:
# it is never sent again on its own, but waits for the seller, shown as such.
mapfile -t cut_short < <(cli records list | awk -F'\t' '$NF == "可能已发送" { print $2 }' | sort -u)
cut_short_json=$(printf '%s\n' "${cut_short[@]}" | jq -R . | jq -s -c 'map(select(. != ""))')
finish_total=$((order_total - $(jq length <<<"$cut_short_json")))

log "starting the program again on the same data directory and profile (${#cut_short[@]} order(s) cut short mid-send)"
start_program
until_true 120 "pass after the restart shipping every order but those cut short mid-send" \
    shipped_at_least "$finish_total"
log "every order shipped after the restart, but those cut short mid-send"

orders=$(orders_json)

wrong=$(jq -c --argjson cut "$cut_short_json" '[.[] | select((.orderNumber | IN($cut[])) | not)
    | select(.state != "shipped" or .shipmentCount != 1) | {orderNumber, state, shipmentCount}]' <<<"$orders")
[ "$wrong" = "[]" ] || fail "orders not shipped exactly once: $wrong"
waiting=$(jq -c --argjson cut "$cut_short_json" '[.[] | select(.orderNumber | IN($cut[]))
    | select(.state != "pending" or .shipmentCount != 0) | {orderNumber, state, shipmentCount}]' <<<"$orders")
[ "$waiting" = "[]" ] || fail "an order cut short mid-send was shipped without the seller: $waiting"

cli records list >"$run/records.tsv" || fail "vartelo-cli records list failed"
cli stock list >"$run/stock.tsv" || fail "vartelo-cli stock list failed"

# Each order has exactly its quantity of records, all naming its item, buyer
# and quantity; the records of no other order exist.
sum=0
while IFS=$'\t' read -r number title buyer quantity; do
    count=$(awk -F'\t' -v o="$number" '$2 == o' "$run/records.tsv" | wc -l)
    [ "$count" -eq "$quantity" ] || fail "order $number of quantity $quantity has $count records"
    odd=$(awk -F'\t' -v o="$number" -v t="$title" -v b="$buyer" -v q="$quantity" \
        '$2 == o && ($1 != t || $3 != b || $4 != q)' "$run/records.tsv")
    [ -z "$odd" ] || fail "records of order $number do not match the order: $odd"
    sum=$((sum + quantity))
done < <(jq -r '.[] | [.orderNumber, .itemTitle, .buyerNick, .quantity] | @tsv' <<<"$orders")
[ "$(wc -l <"$run/records.tsv")" -eq "$sum" ] || fail "records beyond the orders' quantities"

# Every card of the seeded stock is now either still in stock or in exactly
# one record, under its own item.
{
    awk -v i="王者荣耀点券100" '{ sub(/\r$/, ""); print i "\t" $2 "\t" $1 }' "$demo_data/stock/wzry.txt"
    awk -v i="腾讯视频VIP月卡" '{ sub(/\r$/, ""); print i "\t" $2 "\t" $1 }' "$demo_data/stock/txsp.txt"
    awk -v i="网易一卡通—50元" '{ sub(/\r$/, ""); print i "\t" $2 "\t" $1 }' "$demo_data/stock/wyykt.txt"
} | sort >"$run/cards-seeded"
{ cut -f1,5,6 "$run/records.tsv"; cut -f2- "$run/stock.tsv"; } | sort >"$run/cards-now"
if ! cmp -s "$run/cards-seeded" "$run/cards-now"; then
    diff "$run/cards-seeded" "$run/cards-now" >&2 || true
    fail "cards lost, duplicated or moved to another item (seeded < > in records and stock)"
fi

# Every message is the full delivery text of one of its buyer's orders, with
# exactly the cards recorded for that order. No order went out twice; every
# order went out once, but one cut short mid-send, which went out at most once.
declare -A buyer_of sent
while IFS=$'\t' read -r number title buyer; do
    buyer_of[$number]=$buyer
    sent[$number]=0
    # shellcheck disable=SC2046  # the cards are words: number, secret, ...
    delivery_text "$title" $(awk -F'\t' -v o="$number" '$2 == o { print $5, $6 }' "$run/records.tsv") \
        >"$run/expected-$number"
done < <(jq -r '.[] | [.orderNumber, .itemTitle, .buyerNick] | @tsv' <<<"$orders")

jq -e -s --arg s "$seller" 'all(.[]; .seller == $s and .window != "decoy")' "$transcript" >/dev/null ||
    fail "a message went out from another seller or into a window that is not a chat input box"
messages=$(jq -s length "$transcript")
for ((i = 0; i < messages; i++)); do
    buyer=$(jq -r -s --argjson i "$i" '.[$i].buyer' "$transcript")
    jq -j -s --argjson i "$i" '.[$i].text' "$transcript" >"$run/message"
    match=
    for number in "${!buyer_of[@]}"; do
        if [ "${buyer_of[$number]}" = "$buyer" ] && cmp -s "$run/message" "$run/expected-$number"; then
            match=$number
        fi
    done
    [ -n "$match" ] || fail "message $((i + 1)) to '$buyer' is not the delivery text of one of that buyer's orders" \
        "with the cards recorded for it: $(sed 's/\r/\\r/g' "$run/message")"
    sent[$match]=$((sent[$match] + 1))
done
for number in "${!sent[@]}"; do
    [ "${sent[$number]}" -le 1 ] || fail "order $number went to its buyer ${sent[$number]} times"
    [ "${sent[$number]}" -ge 1 ] || [[ " ${cut_short[*]} " == *" $number "* ]] ||
        fail "order $number was shipped but its buyer got no message"
done

kill -0 "$program_pid" 2>/dev/null || fail "the restarted program ended"
log "passed ($messages messages, ${#cut_short[@]} cut short mid-send and left to the seller)"
