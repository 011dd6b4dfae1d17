# shellcheck shell=bash disable=SC2154  # run, transcript, seller ... come from e2e_lib.sh
# Exact expectations of a run: which order got which cards. The transcript,
# the delivery records, the stock left and the marketplace's shipments are
# all checked against one table, so they cannot disagree with each other.
# Sourced after e2e_lib.sh.

# Rows "order|buyer|title|NUMBER SECRET NUMBER SECRET ...", in delivery order.
delivered=()

# expect_delivered ORDER BUYER TITLE "NUMBER SECRET ..."
expect_delivered() { delivered+=("$1|$2|$3|$4"); }

# Shows two texts that should be equal, CR and TAB made visible.
show_difference() {
    local visible='s/\r/\\r/g; s/\t/\\t/g'
    diff <(sed "$visible" "$1") <(sed "$visible" "$2") >&2 || true
}

check_transcript_exact() {
    local buyers=() entry order buyer title cards b seen
    for entry in "${delivered[@]}"; do
        IFS='|' read -r order buyer title cards <<<"$entry"
        seen=0
        for b in "${buyers[@]}"; do [ "$b" = "$buyer" ] && seen=1; done
        [ "$seen" -eq 1 ] || buyers+=("$buyer")
    done
    for b in "${buyers[@]}"; do
        for entry in "${delivered[@]}"; do
            IFS='|' read -r order buyer title cards <<<"$entry"
            [ "$buyer" = "$b" ] || continue
            # shellcheck disable=SC2086  # the cards are words: number, secret, ...
            delivery_text "$title" $cards
            printf '\n<<end of message>>\n'
        done >"$run/expected-messages"
        buyer_messages "$b" >"$run/actual-messages"
        if ! cmp -s "$run/expected-messages" "$run/actual-messages"; then
            show_difference "$run/expected-messages" "$run/actual-messages"
            fail "the messages to buyer '$b' are not the expected texts (expected < > received)"
        fi
    done
    local total
    total=$(jq -s 'length' "$transcript")
    [ "$total" -eq "${#delivered[@]}" ] || fail "$total messages in the transcript, expected ${#delivered[@]}"
    jq -e -s --arg s "$seller" 'all(.[]; .seller == $s and .window != "decoy")' "$transcript" >/dev/null ||
        fail "a message went out from another seller or into a window that is not a chat input box"
}

# Fields 1 to 7 of every record, in table order: 宝贝名称 订单编号 买家旺旺
# 购买数量 已发卡号 已发卡密 and an empty 已发备注; field 8 is the delivery time.
check_records_exact() {
    local entry order buyer title cards words i
    for entry in "${delivered[@]}"; do
        IFS='|' read -r order buyer title cards <<<"$entry"
        read -r -a words <<<"$cards"
        for ((i = 0; i < ${#words[@]}; i += 2)); do
            printf '%s\t%s\t%s\t%s\t%s\t%s\t\n' "$title" "$order" "$buyer" $((${#words[@]} / 2)) "${words[i]}" \
                "${words[i + 1]}"
        done
    done >"$run/expected-records"
    cli records list >"$run/records.tsv" || fail "vartelo-cli records list failed"
    cut -f1-7 "$run/records.tsv" >"$run/actual-records"
    if ! cmp -s "$run/expected-records" "$run/actual-records"; then
        show_difference "$run/expected-records" "$run/actual-records"
        fail "the delivery records are not the expected ones (expected < > recorded)"
    fi
    # Midnight may fall during the run: the date is the start's or today's.
    local time day
    while IFS= read -r time; do
        [[ "$time" =~ $delivery_time_pattern ]] || fail "delivery time '$time' is not a date text"
        day=${time%%日*}日
        [ "$day" = "$e2e_day" ] || [ "$day" = "$(date +%Y年%-m月%-d日)" ] ||
            fail "delivery time '$time' is not of this run"
    done < <(cut -f8 "$run/records.tsv")
}
e2e_day=$(date +%Y年%-m月%-d日)

# check_stock_exact < lines "item<TAB>number<TAB>secret" in table order
check_stock_exact() {
    cat >"$run/expected-stock"
    cli stock list >"$run/stock.tsv" || fail "vartelo-cli stock list failed"
    cut -f2- "$run/stock.tsv" >"$run/actual-stock"
    if ! cmp -s "$run/expected-stock" "$run/actual-stock"; then
        show_difference "$run/expected-stock" "$run/actual-stock"
        fail "the stock left is not the expected one (expected < > in stock)"
    fi
}

# Every delivered order shipped exactly once; every other order still pending
# and never shipped.
check_shipments_exact() {
    local entry order rest numbers=()
    for entry in "${delivered[@]}"; do
        IFS='|' read -r order rest <<<"$entry"
        numbers+=("$order")
    done
    local wrong
    wrong=$(orders_json | jq -c --args '
        ($ARGS.positional) as $delivered
        | [.[] | select(
            if (.orderNumber | IN($delivered[])) then .state != "shipped" or .shipmentCount != 1
            else .state != "pending" or .shipmentCount != 0 end)
          | {orderNumber, state, shipmentCount}]' "${numbers[@]}")
    [ "$wrong" = "[]" ] || fail "marketplace shipments not as expected: $wrong"
}
