#!/usr/bin/env bash
# Where one bank request's time goes: perf record -g on kestrova-services while wrk asks it for one
# question (as scripts/bench does), then the entries that take the most samples of their own.
#
#   scripts/bench-parts/profile-bank.sh [--duration SECONDS] [--top N] [--out DIR]
#
# Runs $KESTROVA_STACK_BIN when set, else builds a release kestrova-services in build-bench/ (or
# $KESTROVA_BENCH_BUILD_DIR). Keeps perf.data and the reports in DIR (default: a temporary folder,
# removed after). Needs linux-perf and the right to profile (root, or perf_event_paranoid <= 1).
set -euo pipefail
source "$(dirname "$0")/../common.sh"
cd "$KESTROVA_ROOT"

duration=10
top=25
out=""
while [ $# -gt 0 ]; do
    case $1 in
        --duration) duration=$2; shift 2 ;;
        --top) top=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "profile-bank: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done

ensure_packages wrk linux-perf
bench_stack_bin

work=$(mktemp -d /tmp/kestrova-profile.XXXXXX)
[ -n "$out" ] || out=$work/out
mkdir -p "$out"
stack_pid=""
cleanup() {
    [ -n "$stack_pid" ] && kill "$stack_pid" 2>/dev/null && wait "$stack_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
"$stack_bin" serve --db "$work/stack.sqlite" --bank services/bank --port "$port" --music-port 0 \
    --threads "$(nproc)" --access-log off --no-speech 2>"$work/stack.log" &
stack_pid=$!
url="http://127.0.0.1:$port/test/2013abcd/ajax.asp?r=&index=1"
for _ in $(seq 100); do
    curl -sf -o /dev/null -H 'Host: tiku.kestrova.test' "$url" && break
    sleep 0.2
done

# A warm-up, then the profile over the middle of a run of its own.
wrk -t2 -c64 -d3s -H 'Host: tiku.kestrova.test' "$url" >/dev/null
wrk -t2 -c64 -d"${duration}s" -H 'Host: tiku.kestrova.test' "$url" >"$out/wrk.txt" &
wrk_pid=$!
sleep 1
perf record -g -F 999 -p "$stack_pid" -o "$out/perf.data" -- sleep $((duration - 2)) >/dev/null 2>&1
wait "$wrk_pid"

echo "$(awk '/Requests\/sec:/ { print $2 }' "$out/wrk.txt") requests/s while profiled"
echo "Samples by object:"
perf report -i "$out/perf.data" --no-children --sort dso --stdio -g none 2>/dev/null | grep '%' | head -5
echo "Top $top entries by samples of their own:"
perf report -i "$out/perf.data" --no-children --sort dso,symbol --stdio -g none 2>/dev/null | grep -v '^#' |
    grep '%' | sed 's/  */ /g' | cut -c1-160 | head -n "$top"
