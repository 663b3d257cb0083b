#!/usr/bin/env bash
# Every benchmark of bench/README.md in one go, one after the other, each
# output saved with the load average before and after it, so that a whole set
# of figures comes from one build on one machine state.
#
#   bash bench/run_all.sh [output folder] [only …]
#
# The build is build/ (ui built, native built with the benchmarks' programs);
# the output folder defaults to bench/results/<date>-<commit>. Give names to
# run only some: startup page_paint bridge_roundtrip bridge_program
# select_rows store soak view_switch scroll card_keys quickentry first_show
# first_action long_title trash_frames. Take the figures on a quiet machine: the script prints the load
# average first and says so when it is 2.5 or more.
set -uo pipefail
cd "$(dirname "$0")/.."

commit=$(git rev-parse --short HEAD)
out=${1:-bench/results/$(date -u +%Y%m%d-%H%M)-$commit}
shift || true
only=" $* "
mkdir -p "$out"

load() { cut -d' ' -f1-3 /proc/loadavg; }
# A name given runs every benchmark whose name begins with it ("scroll": all four).
wanted() {
  [[ "$only" == "  " ]] && return 0
  local word
  for word in $only; do [[ "$1" == "$word"* ]] && return 0; done
  return 1
}

first=$(cut -d' ' -f1 /proc/loadavg)
echo "commit $commit, $(nproc) processors, load average $(load)" | tee "$out/machine.txt"
if awk -v l="$first" 'BEGIN { exit !(l >= 2.5) }'; then
  echo "the machine is not quiet (load average $first): the figures will not be comparable" | tee -a "$out/machine.txt"
fi

run() {
  local name=$1
  shift
  wanted "$name" || return 0
  echo "== $name: $*"
  {
    echo "\$ $*"
    echo "load before: $(load)"
    local started=$SECONDS
    "$@" 2>&1
    echo "exit: $?, $((SECONDS - started)) s"
    echo "load after: $(load)"
  } > "$out/$name.txt"
  tail -n 3 "$out/$name.txt"
}

run startup node bench/startup.mjs 12 --detail --by-file --only=bare,empty,10k,still
run startup_poll node bench/startup.mjs 8 --poll
run page_paint node bench/page_paint.mjs 15
run bridge_roundtrip node bench/bridge_roundtrip.mjs 3000
run bridge_program node bench/bridge_program.mjs 20
run select_rows node bench/select_rows.mjs 300
run store bash -c "cd ui && npm run --silent bench -- --no-file-parallelism views trash sync.measure datePhrases entryMarks todoistReader"
run soak bash -c "cd ui && VIMRA_SOAK_SEEDS=60 npm run --silent bench -- syncSoak"
run view_switch node bench/view_switch.mjs 8
run scroll env VIMRA_SCROLL_STEP=100 node bench/scroll_frames.mjs 3 build/vimra-test
run scroll_400 env VIMRA_SCROLL_STEP=400 node bench/scroll_frames.mjs 3 build/vimra-test
run scroll_dmabuf env WEBKIT_DISABLE_DMABUF_RENDERER=0 VIMRA_SCROLL_STEP=100 node bench/scroll_frames.mjs 3 build/vimra-test
run scroll_dmabuf_400 env WEBKIT_DISABLE_DMABUF_RENDERER=0 VIMRA_SCROLL_STEP=400 node bench/scroll_frames.mjs 3 build/vimra-test
run card_keys node bench/card_keys.mjs 300
run quickentry node bench/quickentry_panel.mjs 20
run first_show node bench/first_show.mjs 5
run first_action node bench/first_action.mjs 10
run long_title node bench/long_title_typing.mjs 40
run long_title_anchor node bench/long_title_typing.mjs 40 --title=10 --tag=5
run trash_frames node bench/trash_frames.mjs 3 build/vimra-test

echo "all in $out (load average now $(load))"
