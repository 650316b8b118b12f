#!/usr/bin/env bash
# Search over the whole shipped bank through the study service, on SQLite (FTS5 trigram index)
# and on PostgreSQL (pg_trgm), one after the other: the median, 90th percentile and slowest time
# per request over a list of queries (Chinese words of one to eight characters, Latin letters,
# characters a query language would read as syntax), against the goal of 50 ms.
#
#   scripts/bench-parts/study-search.sh [--rounds N]
#
# Builds bench_study_search (release) in build-bench/ (or $KESTROVA_BENCH_BUILD_DIR), starts its
# own PostgreSQL cluster with durable settings, and removes everything after.
set -euo pipefail
source "$(dirname "$0")/../common.sh"
cd "$KESTROVA_ROOT"
source "$KESTROVA_ROOT/tests/services/scale/postgres-cluster.sh"

rounds=20
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "study-search: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done

ensure_packages postgresql

build_dir=${KESTROVA_BENCH_BUILD_DIR:-build-bench}
echo "Building bench_study_search (release) in $build_dir..."
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_CLIENT=OFF -DKESTROVA_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target bench_study_search >/dev/null
bench_bin=$build_dir/bin/bench_study_search

work=$(mktemp -d /tmp/kestrova-search.XXXXXX)
cleanup() {
    postgres_cluster_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

report() {
    local name=$1 median p90 slowest requests results
    read -r median p90 slowest requests results
    printf '%-28s median %6s ms, 90th percentile %6s ms, slowest %6s ms (%s requests, %s results per round; goal: under 50 ms)\n' \
        "$name" "$median" "$p90" "$slowest" "$requests" "$results"
}

echo "Search over the whole bank, $rounds rounds of every query:"
"$bench_bin" "$work/search.sqlite" "$rounds" | report "SQLite (FTS5 trigram)"

postgres_cluster_start
"${KESTROVA_PG_AS[@]}" "$KESTROVA_PG_BIN/createdb" -h "$KESTROVA_PG_DIR" -U kestrova search_bench
"$bench_bin" "postgresql://kestrova@/search_bench?host=$KESTROVA_PG_DIR" "$rounds" | report "PostgreSQL (pg_trgm)"
