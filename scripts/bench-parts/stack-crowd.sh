#!/usr/bin/env bash
# The bank's throughput beside a crowd and an attacker, in one run against one instance on SQLite
# (as if behind the balancer: every load comes with its own X-Forwarded-For address):
#  1. the bank alone;
#  2. the bank while one address floods speech, another floods logins with made-up names (password
#     hashing), and a user with the most records a user may have reads the study book and chapters
#     over and over; meanwhile another user, from yet another address, asks for speech and logs in.
# Prints both bank figures and their ratio, what each flood got, and how the other user fared.
#
#   scripts/bench-parts/stack-crowd.sh [--duration SECONDS]
#
# Runs $KESTROVA_STACK_BIN when set, else build-bench/bin/kestrova-services (scripts/bench builds it).
set -euo pipefail
source "$(dirname "$0")/../common.sh"
cd "$KESTROVA_ROOT"

duration=10
while [ $# -gt 0 ]; do
    case $1 in
        --duration) duration=$2; shift 2 ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "stack-crowd: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done
ensure_packages wrk sqlite3 curl
stack_bin=${KESTROVA_STACK_BIN:-${KESTROVA_BENCH_BUILD_DIR:-build-bench}/bin/kestrova-services}
[ -x "$stack_bin" ] || { echo "stack-crowd: no $stack_bin (set KESTROVA_STACK_BIN)" >&2; exit 1; }

work=$(mktemp -d /tmp/kestrova-crowd.XXXXXX)
stack_pid=""
cleanup() {
    [ -n "$stack_pid" ] && kill "$stack_pid" 2>/dev/null && wait "$stack_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

db=$work/stack.sqlite
"$stack_bin" bank import services/bank/subject1.json services/bank/subject4.json --db "$db" >/dev/null
"$stack_bin" user add reader --password demo123 --db "$db" >/dev/null
"$stack_bin" user add owner --password demo123 --db "$db" >/dev/null

# The reader has the most records a user may keep (100,000), spread over subject 1, and the
# progress the stack keeps from them (as the migration makes it from records).
sqlite3 "$db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999),
     q AS (SELECT idx, ROW_NUMBER() OVER (ORDER BY idx) - 1 AS k, COUNT(*) OVER () AS total
           FROM questions WHERE subject = '科目一')
INSERT INTO study_records (user_id, record_key, kind, subject, idx, chosen, right_answer, correct, mode, made_at,
                           score, passed, seconds, received_at)
SELECT (SELECT id FROM users WHERE name = 'reader'), 'k' || i, 'answer', 1, q.idx, 'A', 'A', (i % 3 <> 0),
       'sequential', 1700000000000 + i, 0, 0, 0, 1700000000000 + i
FROM n JOIN q ON q.k = n.i % q.total;
DELETE FROM study_progress;
INSERT INTO study_progress
    SELECT user_id, subject, idx, COUNT(*), SUM(correct), SUM(1 - correct), 0, 0, 0
    FROM study_records WHERE kind = 'answer' GROUP BY user_id, subject, idx;
UPDATE study_progress SET last_wrong_row = (
    SELECT r.id FROM study_records r WHERE r.user_id = study_progress.user_id AND r.kind = 'answer'
        AND r.subject = study_progress.subject AND r.idx = study_progress.idx AND r.correct = 0
    ORDER BY r.made_at DESC, r.id DESC LIMIT 1) WHERE wrong > 0;
UPDATE study_progress SET last_wrong = (SELECT made_at FROM study_records WHERE id = last_wrong_row) WHERE wrong > 0;
UPDATE study_progress SET right_since_wrong = (
    SELECT COUNT(*) FROM study_records r WHERE r.user_id = study_progress.user_id AND r.kind = 'answer'
        AND r.subject = study_progress.subject AND r.idx = study_progress.idx AND r.correct = 1
        AND (r.made_at > study_progress.last_wrong
             OR (r.made_at = study_progress.last_wrong AND r.id > study_progress.last_wrong_row)))
    WHERE wrong > 0;
SQL

port=$(free_port)
"$stack_bin" serve --db "$db" --port "$port" --music-port 0 --threads 2 --access-log off \
    --trusted-proxy 127.0.0.1 2>"$work/stack.log" &
stack_pid=$!
bank_path="/test/2013abcd/ajax.asp?r=&index=1"
for _ in $(seq 100); do
    curl -sf -o /dev/null -H 'Host: tiku.kestrova.test' "http://127.0.0.1:$port$bank_path" && break
    sleep 0.2
done
account="http://127.0.0.1:$port/kestrova"
login_body='UserName=reader&Passwd=demo123&Submit=%B5%C7%C2%BC'
session=$(curl -s -D - -o /dev/null -H 'Host: account.kestrova.test' -H 'X-Forwarded-For: 198.51.100.10' \
    --data-binary "$login_body" "$account/oth1.asp?xAction=xChklogin" | sed -n 's/^Set-Cookie: KestrovaSession=\([0-9a-f]*\);.*/\1/p')
[ -n "$session" ] || { echo "stack-crowd: the reader could not log in" >&2; cat "$work/stack.log" >&2; exit 1; }

cat >"$work/guess.lua" <<'LUA'
local n = 0
request = function()
    n = n + 1
    return wrk.format("POST", "/kestrova/oth1.asp?xAction=xChklogin", nil,
                      "UserName=made-up-" .. n .. "&Passwd=guess&Submit=%B5%C7%C2%BC")
end
LUA
# Speech of a text that changes with every request ("第 N 题", UTF-8 percent-encoded), so nothing
# is answered from a cache.
cat >"$work/speech.lua" <<'LUA'
local n = 0
request = function()
    n = n + 1
    return wrk.format("GET", "/sockets/tts.wav?text=%E7%AC%AC" .. n .. "%E9%A2%98")
end
LUA
cat >"$work/reads.lua" <<'LUA'
local n = 0
request = function()
    n = n + 1
    if n % 2 == 0 then return wrk.format("GET", "/study/chapters?subject=1") end
    return wrk.format("GET", "/study/book?subject=1")
end
LUA

bank() {
    wrk -t1 -c32 -d"${duration}s" -H 'Host: tiku.kestrova.test' -H 'X-Forwarded-For: 198.51.100.1' \
        "http://127.0.0.1:$port$bank_path" >"$work/$1.txt"
}
rate() { awk '/Requests\/sec:/ { print $2 }' "$1"; }
non2xx() { awk '/Non-2xx/ { n = $NF } END { print n + 0 }' "$1"; }

bank alone
speech_path="/sockets/tts.wav?text=%E7%A7%91%E7%9B%AE%E4%B8%80" # 科目一
wrk -t1 -c40 -d"${duration}s" -s "$work/speech.lua" -H 'Host: tts.kestrova.test' -H 'X-Forwarded-For: 203.0.113.1' \
    "http://127.0.0.1:$port" >"$work/speech.txt" &
flood_speech=$!
wrk -t1 -c40 -d"${duration}s" -s "$work/guess.lua" -H 'Host: account.kestrova.test' \
    -H 'X-Forwarded-For: 203.0.113.2' "http://127.0.0.1:$port" >"$work/guess.txt" &
flood_guess=$!
wrk -t1 -c8 -d"${duration}s" -s "$work/reads.lua" -H 'Host: account.kestrova.test' \
    -H 'X-Forwarded-For: 198.51.100.10' -H "Cookie: KestrovaSession=$session" \
    "http://127.0.0.1:$port" >"$work/reads.txt" &
flood_reads=$!
bank crowded &
crowded=$!
# Another user at another address, halfway through: speech and a login.
sleep $((duration / 2))
probe() {
    curl -s -o /dev/null -w '%{http_code} in %{time_total}s' "$@"
}
other_speech=$(probe -H 'Host: tts.kestrova.test' -H 'X-Forwarded-For: 198.51.100.20' "http://127.0.0.1:$port$speech_path")
other_login=$(probe -H 'Host: account.kestrova.test' -H 'X-Forwarded-For: 198.51.100.21' \
    --data-binary 'UserName=owner&Passwd=demo123&Submit=%B5%C7%C2%BC' "$account/oth1.asp?xAction=xChklogin")
wait "$flood_speech" "$flood_guess" "$flood_reads" "$crowded"

alone_rps=$(rate "$work/alone.txt")
crowded_rps=$(rate "$work/crowded.txt")
echo "Bank, one instance on SQLite, 2 network threads, wrk 32 connections, ${duration}s:"
printf '  %-52s %10s requests/s\n' "alone" "$alone_rps" \
    "beside the floods below" "$crowded_rps"
awk -v a="$crowded_rps" -v b="$alone_rps" 'BEGIN { printf "  kept: %.0f %%\n", 100 * a / b }'
printf '  %-52s %10s requests/s, %s not 2xx\n' \
    "speech flood, one address, 40 connections" "$(rate "$work/speech.txt")" "$(non2xx "$work/speech.txt")" \
    "login flood (made-up names), one address, 40 conn." "$(rate "$work/guess.txt")" "$(non2xx "$work/guess.txt")" \
    "study book/chapters, 100,000 records, 8 conn." "$(rate "$work/reads.txt")" "$(non2xx "$work/reads.txt")"
echo "  another user at another address meanwhile: speech $other_speech, login $other_login"
