# shellcheck shell=bash disable=SC2034  # its variables are for the scripts that source it
# Shared steps of the end-to-end flows: a run directory of its own, the
# stand-ins, the program started on seeded data, bounded polling, and the
# texts a buyer must receive. Sourced by the flow scripts beside this file.
#
# The executables come from the environment (ctest sets them):
#   VARTELO_EXE  VARTELO_CLI  MARKET_SIM  IM_SIM
# and the seed data from VARTELO_SOURCE_DIR (demo/ and tests/e2e/data/).

set -euo pipefail

e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=${VARTELO_SOURCE_DIR:-$(cd "$e2e_dir/../.." && pwd)}
e2e_data="$e2e_dir/data"
demo_data="$source_dir/demo"

# The program keeps the stock key that seals the card codes in the Secret
# Service: each flow runs again inside a private D-Bus session with a fresh,
# unlocked gnome-keyring (in the harness's temporary HOME).
if [ -z "${VARTELO_KEYRING_READY:-}" ]; then
    exec dbus-run-session -- sh "$source_dir/tests/notify/with-keyring" bash "$0" "$@"
fi

for var in VARTELO_EXE VARTELO_CLI MARKET_SIM IM_SIM; do
    if [ -z "${!var:-}" ] || [ ! -x "${!var}" ]; then
        echo "e2e: $var does not name an executable (build vartelo, vartelo-cli, market-sim and im-sim)" >&2
        exit 1
    fi
done

# Everything lives under one temporary directory: the program's copy and its
# data/ beside it, its browser profile, the messenger socket, the logs.
run=$(mktemp -d "${TMPDIR:-/tmp}/vartelo-e2e.XXXXXX")
mkdir -p "$run"/{home,xdg-data,xdg-config,xdg-cache,xdg-state,runtime}
chmod 700 "$run/runtime"
export HOME="$run/home" XDG_DATA_HOME="$run/xdg-data" XDG_CONFIG_HOME="$run/xdg-config" \
       XDG_CACHE_HOME="$run/xdg-cache" XDG_STATE_HOME="$run/xdg-state" XDG_RUNTIME_DIR="$run/runtime"
export QT_QPA_PLATFORM=offscreen
# Chromium refuses its sandbox as root; only the scripts switch it off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"

data="$run/data"
transcript="$run/transcript.jsonl"
seller="vartelo小店"
market=
market_pid=
im_pid=
program_pid=
program_starts=0
e2e_started=$(date +%s)

cli() { "$VARTELO_CLI" --data-dir "$data" "$@"; }

log() { printf 'e2e [%3ss] %s\n' "$(($(date +%s) - e2e_started))" "$*"; }

show_logs() {
    local f
    for f in "$run"/vartelo-*.log "$run/market-sim.err" "$run/im-sim.out"; do
        [ -s "$f" ] || continue
        echo "----- ${f#"$run/"} (last lines)" >&2
        tail -n 30 "$f" >&2
    done
    if [ -s "$transcript" ]; then
        echo "----- transcript" >&2
        cat "$transcript" >&2
    fi
    if [ -n "$market" ]; then
        echo "----- market-sim orders" >&2
        curl -fsS "http://$market/__sim/orders" 2>/dev/null | jq -c '.[]' >&2 || true
    fi
}

fail() {
    echo "e2e: FAILED: $*" >&2
    show_logs
    exit 1
}

# The program runs in a session of its own so that its browser helpers can be
# ended with it, by its process group, and nothing else.
stop_program() {
    [ -n "$program_pid" ] || return 0
    kill -TERM -- "-$program_pid" 2>/dev/null || true
    local i
    for i in $(seq 50); do
        kill -0 -- "-$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=
}

finish() {
    local code=$?
    stop_program
    local pid
    for pid in $im_pid $market_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in $im_pid $market_pid; do wait "$pid" 2>/dev/null || true; done
    if [ "$code" -eq 0 ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$run"; else echo "e2e: run directory kept: $run" >&2; fi
    exit "$code"
}
trap finish EXIT

# until SECONDS DESCRIPTION COMMAND...: runs COMMAND every 0.2 s until it
# succeeds; fails after SECONDS, or at once when the program has ended.
until_true() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$(($(date +%s) + seconds))
    while ! "$@"; do
        if [ -n "$program_pid" ] && ! kill -0 "$program_pid" 2>/dev/null; then
            fail "the program ended while waiting for: $what"
        fi
        [ "$(date +%s)" -lt "$deadline" ] || fail "no $what within $seconds s"
        sleep 0.2
    done
}

start_market_sim() {
    local orders=$1
    "$MARKET_SIM" --port 0 --auto-login --orders "$orders" >"$run/market-sim.out" 2>"$run/market-sim.err" &
    market_pid=$!
    local port='' i
    for i in $(seq 100); do
        port=$(head -n 1 "$run/market-sim.out" 2>/dev/null || true)
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || fail "market-sim did not start"
    market="127.0.0.1:$port"
    local key
    for key in 登录主机 物流主机 评价主机 主站主机; do cli settings set 市场 "$key" "$market" >/dev/null; done
    cli settings set 市场 登录页协议 http >/dev/null
}

start_im_sim() {
    "$IM_SIM" serve --transcript "$transcript" --layout all >"$run/im-sim.out" 2>&1 &
    im_pid=$!
    local socket="$XDG_RUNTIME_DIR/aliim.sock"
    for _ in $(seq 100); do
        [ -S "$socket" ] && break
        sleep 0.1
    done
    [ -S "$socket" ] || fail "im-sim did not start"
    "$IM_SIM" register >/dev/null
    cli settings set 旺旺 窗口服务 "$socket" >/dev/null
    cli settings set 阿里旺旺名 阿里旺旺名称 "$seller" >/dev/null
}

# The three monitored items of the demo with the demo's stock files.
seed_demo_items() {
    cli items add "王者荣耀点券100" >/dev/null
    cli items add "腾讯视频VIP月卡" >/dev/null
    cli items add "网易一卡通—50元" >/dev/null
    cli stock import "$demo_data/stock/wzry.txt" --item "王者荣耀点券100" >/dev/null
    cli stock import "$demo_data/stock/txsp.txt" --item "腾讯视频VIP月卡" >/dev/null
    cli stock import "$demo_data/stock/wyykt.txt" --item "网易一卡通—50元" >/dev/null
}

# Whether a program holds the directory, read from the kernel's lock list
# (/proc/locks) without taking the lock: a probe that takes it, however
# briefly, is a second holder to a program starting at that moment.
lock_is_held() {
    local inode
    inode=$(stat -c %i "$data/vartelo.lock" 2>/dev/null) || return 1
    awk -v ino="$inode" '$2 == "FLOCK" && $6 ~ (":" ino "$") { found = 1 } END { exit !found }' /proc/locks
}

# The data directory is data/ beside the executable: the copy in the run
# directory has one of its own. A start is refused while another run holds the
# directory's lock, so a start counts only once this process holds it.
start_program() {
    [ -x "$run/vartelo" ] || cp "$VARTELO_EXE" "$run/vartelo"
    program_starts=$((program_starts + 1))
    setsid "$run/vartelo" >"$run/vartelo-$program_starts.log" 2>&1 &
    program_pid=$!
    until_true 30 "lock on the data directory held by the program" lock_is_held
}

orders_json() { curl -fsS "http://$market/__sim/orders"; }

shipped_count() { orders_json | jq '[.[] | select(.state == "shipped")] | length'; }

shipped_at_least() { [ "$(shipped_count)" -ge "$1" ]; }

order_shipped() {
    [ "$(orders_json | jq -r --arg n "$1" '.[] | select(.orderNumber == $n) | .state')" = shipped ]
}

# The text a buyer receives for one order: the header line of 28 "◆", the
# title, an empty line, one line per card in the order taken, two empty lines
# and the banner, CR LF throughout and no line break at the end.
# delivery_text TITLE NUMBER SECRET [NUMBER SECRET ...]
delivery_text() {
    local title=$1
    shift
    printf '%s\r\n%s\r\n\r\n' "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆" "$title"
    while [ $# -gt 0 ]; do
        printf '卡号：%s 卡密：%s\r\n' "$1" "$2"
        shift 2
    done
    printf '\r\n\r\n%s' "◆◆◆◆◆欢迎使用Vartelo自动发货◆◆◆◆◆"
}

# Every message the buyer received, in the order sent, each followed by a
# separator line that no delivery text holds.
buyer_messages() {
    [ -f "$transcript" ] || return 0
    jq -j --arg b "$1" 'select(.buyer == $b) | .text + "\n<<end of message>>\n"' "$transcript"
}

# The 发货时间 of a record: the date in the program's date text, and
# optionally the time of day (hours, minutes, seconds, trailing zeros left out).
delivery_time_pattern='^[0-9]{4}年[0-9]{1,2}月[0-9]{1,2}日([0-9]{1,2}时([0-9]{1,2}分([0-9]{1,2}秒)?)?)?$'
