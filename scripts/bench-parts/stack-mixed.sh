#!/usr/bin/env bash
# Mixed workload through nginx (deploy/nginx.conf): bank reads, notice reads with a session, chat
# posts and logins, against one kestrova-services instance on SQLite and against two instances
# on PostgreSQL, one after the other in one run, printed side by side with their ratio, each
# instance's requests and CPU and the database's CPU share beside them.
#
#   scripts/bench-parts/stack-mixed.sh [--duration SECONDS] [--connections N]
#
# Runs $KESTROVA_STACK_BIN when set, else builds a release kestrova-services in build-bench/ (or
# $KESTROVA_BENCH_BUILD_DIR). Starts its own PostgreSQL cluster (durable settings, as in a
# deployment) and nginx on loopback, and removes everything after. On a machine with few cores
# the database, the balancer, the instances and the load generator share them: the PostgreSQL
# figure then measures the cost of that path, not what more machines would add.
set -euo pipefail
source "$(dirname "$0")/../common.sh"
cd "$KESTROVA_ROOT"
source "$KESTROVA_ROOT/tests/services/scale/postgres-cluster.sh"

duration=10
connections=64
while [ $# -gt 0 ]; do
    case $1 in
        --duration) duration=$2; shift 2 ;;
        --connections) connections=$2; shift 2 ;;
        -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "stack-mixed: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done

ensure_packages wrk nginx-light libnginx-mod-stream postgresql
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

bench_stack_bin

work=$(mktemp -d /tmp/kestrova-mixed.XXXXXX)
chmod 755 "$work"
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
cleanup() {
    stop_all
    postgres_cluster_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# CPU time in clock ticks of the given processes (user and system), of the children they have
# waited for too: a postmaster's figure holds its ended backends.
clock_ticks() {
    local pid total=0 fields
    for pid in "$@"; do
        fields=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
        # after the command: 12 utime, 13 stime, 14 cutime, 15 cstime
        total=$((total + $(awk '{ print $12 + $13 + $14 + $15 }' <<<"$fields")))
    done
    echo "$total"
}
# The database's processes: the postmaster and its children.
database_pids() {
    local postmaster
    [ -n "${KESTROVA_PG_DIR:-}" ] || return 0
    postmaster=$(head -n 1 "$KESTROVA_PG_DIR/data/postmaster.pid" 2>/dev/null) || return 0
    echo "$postmaster" $(pgrep -P "$postmaster")
}
ticks_per_second=$(getconf CLK_TCK)

# start_instance DB NAME: a serving instance behind the balancer; sets $started to "PORT MUSIC_PORT"
# and adds its process to $instance_pids.
instance_pids=()
start_instance() {
    local log=$work/$2.log port music
    port=$(free_port)
    music=$(free_port)
    "$stack_bin" serve --db "$1" --port "$port" --music-port "$music" --threads "$(nproc)" --no-speech \
        --access-log off --trusted-proxy 127.0.0.1 --chat-limit 0 >/dev/null 2>"$log" &
    pids+=($!)
    instance_pids+=($!)
    for _ in $(seq 300); do
        grep -qs "serving on" "$log" && { started="$port $music"; return 0; }
        sleep 0.1
    done
    echo "stack-mixed: instance $2 did not start" >&2
    cat "$log" >&2
    return 1
}

# start_balancer "PORT MUSIC_PORT"...: nginx with deploy/nginx.conf (the whole file), its upstreams
# replaced by the given instances, listening on loopback; sets $balancer to its port.
start_balancer() {
    local port music main_servers="" music_servers="" instance main_port music_port
    port=$(free_port)
    music=$(free_port)
    for instance in "$@"; do
        read -r main_port music_port <<<"$instance"
        main_servers+="    server 127.0.0.1:$main_port max_fails=1 fail_timeout=10s;\n"
        music_servers+="    server 127.0.0.1:$music_port max_fails=1 fail_timeout=10s;\n"
    done
    local user_line="" inner inner_music
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    inner=127.0.0.1:$(free_port)
    inner_music=127.0.0.1:$(free_port)
    # The whole shipped file: files in $work, loopback ports, no TLS entrance (no certificate here).
    awk -v main="$main_servers" -v music="$music_servers" -v port="$port" -v mport="$music" -v work="$work" \
        -v user="$user_line" -v inner="$inner" -v innerm="$inner_music" '
        /^[[:space:]]*server [^ ]+:8460 / { if (!m++) printf "%s", main; next }
        /^[[:space:]]*server [^ ]+:8888 / { if (!u++) printf "%s", music; next }
        /443|ssl_/ { next }
        /^include \/etc\/nginx\/modules-enabled/ { print "load_module /usr/lib/nginx/modules/ngx_stream_module.so;"; next }
        /^user / { print user; next }
        /^pid / { print "pid " work "/nginx.pid;\ndaemon off;"; next }
        /^error_log / { print "error_log " work "/nginx-error.log;"; next }
        /access_log / { print "    access_log off;"; for (i = 0; i < 5; ++i) print "    " split_temp[i]; next }
        {
            sub(/listen 80;/, "listen 127.0.0.1:" port ";"); sub(/listen 8888;/, "listen 127.0.0.1:" mport ";")
            gsub(/127\.0\.0\.1:8081/, inner); gsub(/127\.0\.0\.1:8889/, innerm); print
        }
        BEGIN {
            split_temp[0] = "client_body_temp_path " work ";"; split_temp[1] = "proxy_temp_path " work ";"
            split_temp[2] = "fastcgi_temp_path " work ";"; split_temp[3] = "uwsgi_temp_path " work ";"
            split_temp[4] = "scgi_temp_path " work ";"
        }
    ' deploy/nginx.conf >"$work/nginx.conf"
    "$nginx_bin" -c "$work/nginx.conf" -p "$work" >/dev/null 2>"$work/nginx-start.log" &
    pids+=($!)
    for _ in $(seq 100); do
        curl -s -o /dev/null -H 'Host: profile.kestrova.test' "http://127.0.0.1:$port/8016" && { balancer=$port; return 0; }
        sleep 0.1
    done
    echo "stack-mixed: nginx did not start" >&2
    cat "$work"/nginx*.log >&2
    return 1
}

# The workload: per 1000 requests 700 bank reads (questions spread over the bank), 200 notice
# reads with a session cookie, 99 chat posts and one login (interactive argon2id as deployed,
# some 200 ms of one core here: more logins and the hashing is all the figure shows).
cat >"$work/mixed.lua" <<'LUA'
local cookie = os.getenv("BENCH_COOKIE") or ""
local login = "UserName=bench&Passwd=benchpw&Submit=%B5%C7%C2%BC"
local n = 0
request = function()
    n = n + 1
    local slot = n % 1000
    if slot < 700 then
        return wrk.format("GET", "/test/2013abcd/ajax.asp?r=&index=" .. (1 + (n * 7) % 974), { Host = "tiku.kestrova.test" })
    elseif slot < 900 then
        return wrk.format("GET", "/kestrova/index.asp?xAction=xReadNews&NewsID=" .. (slot % 2 == 0 and "7" or "11"),
                          { Host = "account.kestrova.test", Cookie = cookie })
    elseif slot < 999 then
        return wrk.format("POST", "/ke1/lt/asp.asp", { Host = "www.kestrova-community.com" },
                          "id=bench line " .. n .. "&us=bench[1-1-1:1:1]\r\n")
    else
        return wrk.format("POST", "/kestrova/oth1.asp?xAction=xChklogin", { Host = "account.kestrova.test" }, login)
    end
end
done = function(summary, latency, requests)
    local e = summary.errors
    io.write(string.format("RESULT requests=%d micros=%d non2xx=%d errors=%d p99ms=%.1f\n", summary.requests,
        summary.duration, e.status, e.connect + e.read + e.write + e.timeout, latency:percentile(99) / 1000))
end
LUA

# measure "PORT MUSIC_PORT"...: wrk through a balancer over those instances; sets $result to wrk's
# RESULT line.
measure() {
    local cookie
    start_balancer "$@"
    cookie=$(curl -s -D - -o /dev/null -H 'Host: account.kestrova.test' \
        --data 'UserName=bench&Passwd=benchpw&Submit=%B5%C7%C2%BC' \
        "http://127.0.0.1:$balancer/kestrova/oth1.asp?xAction=xChklogin" | tr -d '\r' |
        sed -n 's/^Set-Cookie: \(KestrovaSession=[0-9a-f]*\).*/\1/p')
    [ -n "$cookie" ] || { echo "stack-mixed: the bench user could not log in" >&2; return 1; }
    local pid before=() database_before
    for pid in "${instance_pids[@]}"; do before+=("$(clock_ticks "$pid")"); done
    database_before=$(clock_ticks $(database_pids))
    result=$(BENCH_COOKIE=$cookie wrk -t2 -c"$connections" -d"${duration}s" -s "$work/mixed.lua" \
        "http://127.0.0.1:$balancer/" | grep '^RESULT')
    # CPU over the run as a share of the whole machine (every core for the run's duration).
    local capacity i
    capacity=$((duration * ticks_per_second * $(nproc)))
    instance_cpu=()
    for i in "${!instance_pids[@]}"; do
        instance_cpu+=("$(share $(($(clock_ticks "${instance_pids[$i]}") - ${before[$i]})) "$capacity")")
    done
    database_cpu=$(share $(($(clock_ticks $(database_pids)) - database_before)) "$capacity")
}
share() { awk -v t="$1" -v c="$2" 'BEGIN { if (c > 0) printf "%.0f%%", 100 * t / c; else print "n/a" }'; }

# seed DB: the bench user and the shipped bank.
seed() {
    "$stack_bin" user add bench --password benchpw --db "$1" >/dev/null
    "$stack_bin" bank import services/bank/subject1.json services/bank/subject4.json --db "$1" >/dev/null
}

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
rate() { awk -v r="$(field requests "$1")" -v u="$(field micros "$1")" 'BEGIN { printf "%.0f", r / (u / 1e6) }'; }

echo "Seeding and starting one instance on SQLite..."
seed "$work/stack.sqlite"
start_instance "$work/stack.sqlite" sqlite
measure "$started"
sqlite_result=$result
sqlite_cpu=${instance_cpu[0]}
stop_all
instance_pids=()

echo "Starting PostgreSQL, seeding and starting two instances on it..."
postgres_cluster_start
pg_uri=${KESTROVA_TEST_POSTGRES/\/postgres\?//kestrova_bench?}
psql -q "$KESTROVA_TEST_POSTGRES" -c "CREATE DATABASE kestrova_bench" >/dev/null
seed "$pg_uri"
start_instance "$pg_uri" pg1
first=$started
start_instance "$pg_uri" pg2
measure "$first" "$started"
pg_result=$result
pg_cpu=("${instance_cpu[@]}")
pg_database_cpu=$database_cpu
stop_all

sqlite_rps=$(rate "$sqlite_result")
pg_rps=$(rate "$pg_result")
cores=$(nproc)
echo
echo "Mixed workload through nginx: per 1000 requests 700 bank reads, 200 notice reads, 99 chat posts, 1 login"
echo "wrk: 2 threads, $connections connections, ${duration}s each; $cores cores shared by everything"
printf '%-28s %12s %14s %10s %10s %16s %12s\n' "configuration" "requests/s" "per instance" "non-2xx" "p99 ms" \
    "instance CPU" "database CPU"
printf '%-28s %12s %14s %10s %10s %16s %12s\n' "1 instance, SQLite" "$sqlite_rps" "$sqlite_rps" \
    "$(field non2xx "$sqlite_result")" "$(field p99ms "$sqlite_result")" "$sqlite_cpu" "(in-process)"
printf '%-28s %12s %14s %10s %10s %16s %12s\n' "2 instances, PostgreSQL" "$pg_rps" \
    "$(awk -v r="$pg_rps" 'BEGIN { printf "%.0f", r / 2 }')" "$(field non2xx "$pg_result")" \
    "$(field p99ms "$pg_result")" "${pg_cpu[0]} + ${pg_cpu[1]}" "$pg_database_cpu"
echo "CPU: share of all $cores cores over the run; nginx and wrk take the rest. Per instance: the balancer"
echo "shares requests evenly between the two."
echo "ratio (2 x PostgreSQL / 1 x SQLite): $(awk -v a="$pg_rps" -v b="$sqlite_rps" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }') (goal: at least 0.6)"
if [ "$cores" -le 4 ]; then
    echo "On $cores cores the database, nginx, the instances and wrk compete for the same CPUs: the PostgreSQL"
    echo "figure is the cost of that path, not scale-out. On separate machines each instance adds about its"
    echo "per-instance figure, up to what the database serves."
fi
