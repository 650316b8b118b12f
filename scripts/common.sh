# Shared by scripts/run, scripts/test and scripts/bench. Sourced, not run.
KESTROVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages of scripts/packages.txt (plus any given) that are missing, then the
# npm packages of scripts/npm-packages.txt.
ensure_packages() {
    install_missing_packages "$@" || return 1
    ensure_npm_packages
}

# A package counts as present when it is installed or an installed package provides it (npm comes
# with some nodejs builds, which then conflict with Debian's npm).
install_missing_packages() {
    install_debian_packages $(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$KESTROVA_ROOT/scripts/packages.txt") "$@"
}

# install_debian_packages PKG...: installs those of the named Debian packages that are missing.
install_debian_packages() {
    local missing=() pkg provided
    provided=$(dpkg-query -W -f='${db:Status-Abbrev} ${Provides}\n' 2>/dev/null | sed -n 's/^ii *//p' |
        tr ',' '\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g')
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' && continue
        grep -qxF "$pkg" <<<"$provided" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    as_root_for "apt-get install ${missing[*]}" || return 1
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -qq || return 1
    "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || return 1
}

# as_root_for WHAT: sets as_root to the prefix that runs a command as root (nothing, or sudo), or
# says that WHAT needs root and fails.
as_root_for() {
    as_root=()
    [ "$(id -u)" -eq 0 ] && return 0
    command -v sudo >/dev/null || { echo "Please run as root: $1" >&2; return 1; }
    as_root=(sudo)
}

# configure_and_build DIR [cmake args...]: incremental configure and build.
configure_and_build() {
    local dir=$1; shift
    cmake -S "$KESTROVA_ROOT" -B "$dir" "$@" >/dev/null || return 1
    cmake --build "$dir" -j"$(nproc)" || return 1
}

# The kestrova-services a benchmark runs: $KESTROVA_STACK_BIN when set, else a release build in
# build-bench/ (or $KESTROVA_BENCH_BUILD_DIR), made now; sets $stack_bin.
bench_stack_bin() {
    stack_bin=${KESTROVA_STACK_BIN:-}
    [ -n "$stack_bin" ] && return 0
    local build_dir=${KESTROVA_BENCH_BUILD_DIR:-build-bench}
    echo "Building kestrova-services (release) in $build_dir..."
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_CLIENT=OFF -DKESTROVA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build_dir" -j"$(nproc)" --target kestrova_services_main >/dev/null
    stack_bin=$build_dir/bin/kestrova-services
}

# Where the npm packages live: a cache outside the repository, one folder per name and version.
npm_cache_root() {
    echo "${KESTROVA_NPM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrova/npm}"
}

# npm_package_dir NAME VERSION: the installed package's own folder (CMake computes the same path).
npm_package_dir() {
    local flat=${1#@}
    echo "$(npm_cache_root)/${flat//\//-}-$2/node_modules/$1"
}

# Installs each pinned npm package that is missing from the cache.
ensure_npm_packages() {
    local name version integrity
    while read -r name version integrity; do
        ensure_npm_package "$name" "$version" "$integrity" || return 1
    done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$KESTROVA_ROOT/scripts/npm-packages.txt")
}

# ensure_npm_package NAME VERSION INTEGRITY: installs into a scratch folder, checks that npm reports
# exactly the pinned version and integrity, and only then moves the folder into place, so a cut
# or refused install never counts as present.
ensure_npm_package() {
    local name=$1 version=$2 integrity=$3 dir prefix staging reported
    dir=$(npm_package_dir "$name" "$version")
    prefix=${dir%/node_modules/*}
    [ -f "$dir/package.json" ] && return 0
    command -v npm >/dev/null || { echo "npm is missing (Debian package npm)" >&2; return 1; }
    echo "Installing $name@$version into $prefix"
    mkdir -p "$(dirname "$prefix")" || return 1
    staging=$(mktemp -d "$prefix.partial.XXXXXX") && chmod 755 "$staging" || return 1
    if ! npm install --prefix "$staging" --save-exact --ignore-scripts --no-audit --no-fund \
        --loglevel=error "$name@$version" >/dev/null; then
        echo "npm could not install $name@$version" >&2
        rm -rf "$staging"
        return 1
    fi
    # What npm itself says it installed: the version from npm ls, the integrity from its lock file.
    reported=$(cd "$staging" && npm ls --json "$name" 2>/dev/null |
        node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{
            const lock=require(process.argv[2]+"/package-lock.json");
            const d=(JSON.parse(s).dependencies||{})[process.argv[1]]||{};
            const l=(lock.packages||{})["node_modules/"+process.argv[1]]||{};
            console.log((d.version||"?")+" "+(l.integrity||"?"));})' "$name" "$staging")
    if [ "$reported" != "$version $integrity" ]; then
        echo "npm installed $name as \"$reported\", not the pinned \"$version $integrity\"" >&2
        rm -rf "$staging"
        return 1
    fi
    rm -rf "$prefix"
    mv "$staging" "$prefix"
}
