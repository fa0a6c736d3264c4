#!/usr/bin/env bash
# kestrion-cli info on a full report (65,534 records) against reading the same file with cat,
# and info --json against info: wall time and peak memory of the whole program, as ratios,
# next to the figures measured before the report reader was reworked.
#
#   bench/cli-info.sh BUILD [RUNS]
#
# BUILD is a build folder configured with -DKESTRION_BUILD_BENCH=ON in which kestrion-cli and
# kestrion_make_report are built. Each comparison runs its two commands in turn, RUNS times
# each (default 9) after one warm-up run of each; a ratio is taken pair by pair and the median
# printed, so that a machine whose speed drifts moves both sides alike. Peak memory is the
# resident high-water mark that /usr/bin/time reports. Nothing here judges: the targets are
# printed beside the figures.
set -euo pipefail
shopt -s inherit_errexit

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 BUILD [RUNS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-9}
cli="$build/tools/kestrion-cli/kestrion-cli"
make_report="$build/bench/kestrion_make_report"
for program in "$cli" "$make_report"; do
    if [[ ! -x "$program" ]]; then
        echo "$0: $program is not built" >&2
        exit 2
    fi
done
if [[ ! -x /usr/bin/time ]]; then
    echo "$0: /usr/bin/time (GNU time) is needed for the peak memory" >&2
    exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
report="$scratch/full.ksr"
"$make_report" 65534 "$report"
file_bytes=$(stat -c %s "$report")
export LC_ALL=C TZ=UTC

# Seconds one run of the command takes, its output thrown away.
wall() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    local end=$EPOCHREALTIME
    echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

# Peak resident memory of one run, in KiB.
peak() {
    /usr/bin/time -f %M -o "$scratch/peak" "$@" >/dev/null
    tail -n 1 "$scratch/peak"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs the commands in the arrays named A and B in turn; prints the median wall time of each
# and the median of A/B per pair.
compare() {
    local -n a=$1 b=$2
    wall "${a[@]}" >/dev/null
    wall "${b[@]}" >/dev/null
    : >"$scratch/a"
    : >"$scratch/b"
    : >"$scratch/ratio"
    local i ta tb
    for ((i = 0; i < runs; ++i)); do
        ta=$(wall "${a[@]}")
        tb=$(wall "${b[@]}")
        echo "$ta" >>"$scratch/a"
        echo "$tb" >>"$scratch/b"
        echo "$ta $tb" | awk '{ printf "%.6f\n", $1 / $2 }' >>"$scratch/ratio"
    done
    echo "$(median <"$scratch/a") $(median <"$scratch/b") $(median <"$scratch/ratio")"
}

info=("$cli" info "$report")
json=("$cli" info "$report" --json)
# shellcheck disable=SC2034  # used through compare's name reference
cat_file=(cat "$report")
# Both must work before they are timed.
"${info[@]}" >/dev/null
"${json[@]}" >/dev/null

read -r info_s cat_s info_over_cat < <(compare info cat_file)
read -r json_s _ json_over_info < <(compare json info)
info_peak=$(for ((i = 0; i < 3; ++i)); do peak "${info[@]}"; done | median)
json_peak=$(for ((i = 0; i < 3; ++i)); do peak "${json[@]}"; done | median)

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
over_file() { awk -v k="$1" -v b="$file_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }'; }

printf 'Full report: 65,534 records, %s bytes (%s MiB); %s runs of each command.\n' \
    "$file_bytes" "$(mib $((file_bytes / 1024)))" "$runs"
printf 'Median wall time: info %.3f s, cat %.3f s, info --json %.3f s.\n' \
    "$info_s" "$cat_s" "$json_s"
printf '\n%-38s %16s %16s %8s\n' "" "before" "now" "target"
printf '%-38s %16s %16s %8s\n' "info wall time / cat wall time" "19 x" \
    "$(printf '%.1f x' "$info_over_cat")" "<= 10"
printf '%-38s %16s %16s %8s\n' "info peak memory / file size" "3.1 x" \
    "$(over_file "$info_peak") x" "<= 2"
printf '%-38s %16s %16s %8s\n' "info --json peak memory / file size" "15.6 x" \
    "$(over_file "$json_peak") x" "<= 2"
printf '%-38s %16s %16s %8s\n' "info --json wall time / info wall time" "5.2 x" \
    "$(printf '%.1f x' "$json_over_info")" "<= 3"
printf '%-38s %16s %16s\n' "info peak memory" "130 MiB" "$(mib "$info_peak") MiB"
printf '%-38s %16s %16s\n' "info --json peak memory" "653 MiB" "$(mib "$json_peak") MiB"
