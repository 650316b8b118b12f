# A private PostgreSQL cluster for the tests and the benchmark: initdb into a temporary folder, a
# Unix socket in that folder and no TCP port, stopped and removed by postgres_cluster_stop.
# Sourced, not run.
#
#   postgres_cluster_start [fast]   sets KESTROVA_PG_DIR and KESTROVA_TEST_POSTGRES (a libpq URI
#                                   to the cluster's "postgres" database, superuser "kestrova");
#                                   "fast" turns off durability, which no test depends on
#   postgres_cluster_stop

postgres_cluster_start() {
    local mode=${1:-durable} bindir
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
        echo "postgres_cluster_start: PostgreSQL is not installed" >&2
        return 1
    fi
    KESTROVA_PG_DIR=$(mktemp -d /tmp/kestrova-pg.XXXXXX)
    KESTROVA_PG_BIN=$bindir
    # initdb refuses to run as root: the cluster then belongs to an unprivileged account.
    KESTROVA_PG_AS=()
    if [ "$(id -u)" -eq 0 ]; then
        local owner=postgres
        id "$owner" >/dev/null 2>&1 || owner=nobody
        chown "$owner" "$KESTROVA_PG_DIR"
        KESTROVA_PG_AS=(runuser -u "$owner" --)
    fi
    local settings=(-c listen_addresses= -c "unix_socket_directories=$KESTROVA_PG_DIR" -c max_connections=300
                    -c shared_buffers=64MB)
    [ "$mode" = fast ] && settings+=(-c fsync=off -c synchronous_commit=off -c full_page_writes=off)
    "${KESTROVA_PG_AS[@]}" "$bindir/initdb" -D "$KESTROVA_PG_DIR/data" -U kestrova --auth=trust -E UTF8 \
        --locale=C >"$KESTROVA_PG_DIR/initdb.log" 2>&1 ||
        { cat "$KESTROVA_PG_DIR/initdb.log" >&2; return 1; }
    "${KESTROVA_PG_AS[@]}" "$bindir/pg_ctl" -D "$KESTROVA_PG_DIR/data" -l "$KESTROVA_PG_DIR/server.log" -w \
        -o "${settings[*]}" start >/dev/null ||
        { cat "$KESTROVA_PG_DIR/server.log" >&2; return 1; }
    export KESTROVA_PG_DIR
    export KESTROVA_TEST_POSTGRES="postgresql://kestrova@/postgres?host=$KESTROVA_PG_DIR"
}

postgres_cluster_stop() {
    [ -n "${KESTROVA_PG_DIR:-}" ] && [ -d "$KESTROVA_PG_DIR" ] || return 0
    "${KESTROVA_PG_AS[@]}" "$KESTROVA_PG_BIN/pg_ctl" -D "$KESTROVA_PG_DIR/data" -m immediate -w stop \
        >/dev/null 2>&1 || true
    rm -rf "$KESTROVA_PG_DIR"
    unset KESTROVA_PG_DIR KESTROVA_TEST_POSTGRES
}
