#!/usr/bin/env bash
# The program starts without the browser engine and the sound library, and its windows module shares
# the program's state instead of carrying a copy:
#  - the executable needs no QtWebEngine library, neither directly nor through another library;
#  - nor QtMultimedia (only the windows past the login speak; the module brings it), nor libcurl
#    (the first request loads it), nor OpenCC (the first Big5 body does);
#  - the windows module does need it (so the reading above looks at the right files);
#  - no client symbol is strongly defined in both (the session, the window flow, the settings exist
#    once, in the executable);
#  - every client symbol the module leaves undefined is one the executable exports.
#
#   check-program-links.sh <kestrova> <kestrova-windows.so>
set -euo pipefail
program=$1
module=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
needed() { readelf -d "$1" | awk '/\(NEEDED\)/ { gsub(/[][]/, "", $5); print $5 }'; }
client_defined() { nm -D --defined-only "$1" | awk '$2 ~ /^[TDBR]$/ && $3 ~ /8kestrova/ { print $3 }' | sort -u; }

[ -x "$program" ] || fail "no program at $program"
[ -f "$module" ] || fail "no windows module at $module"

engine_needed=$(needed "$program" | grep -i webengine || true)
[ -z "$engine_needed" ] || fail "$program needs $engine_needed"
engine_loaded=$(ldd "$program" | grep -i webengine || true)
[ -z "$engine_loaded" ] || fail "$program loads the engine through another library: $engine_loaded"
sound_loaded=$(ldd "$program" | grep -i multimedia || true)
[ -z "$sound_loaded" ] || fail "$program loads the sound library at its start: $sound_loaded"
curl_loaded=$(ldd "$program" | grep -i libcurl || true)
[ -z "$curl_loaded" ] || fail "$program loads libcurl at its start: $curl_loaded"
opencc_loaded=$(ldd "$program" | grep -i opencc || true)
[ -z "$opencc_loaded" ] || fail "$program loads OpenCC at its start: $opencc_loaded"
needed "$module" | grep -qi webengine || fail "$module does not need QtWebEngine: not the windows module?"

in_both=$(comm -12 <(client_defined "$program") <(client_defined "$module"))
[ -z "$in_both" ] || fail "defined in both the program and the module: $(echo "$in_both" | head -20 | c++filt)"

missing=$(comm -23 <(nm -D --undefined-only "$module" | awk '$NF ~ /8kestrova/ { print $NF }' | sort -u) \
    <(nm -D --defined-only "$program" | awk '{ print $3 }' | sort -u))
[ -z "$missing" ] || fail "the module needs client symbols the program does not export: $(echo "$missing" | head -20 | c++filt)"

echo "$program starts without the browser engine, the sound library, libcurl and OpenCC; $module shares its state"
