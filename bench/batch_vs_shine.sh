#!/bin/sh
# Work per core: a batch of N encodes started at once (N = the processors this
# process may use), with korb and with Debian's shineenc -b 128, of the same
# 60-second stereo 44.1 kHz input, as when a library converts one file per
# core. The two batches run by turns, ROUNDS times (default 5), and so does one
# encode of each whose CPU time (user + system) is measured. Prints every
# round, the ratio of the best batch times, the median of the rounds' ratios,
# and the best CPU times with their ratio.
#   [ROUNDS=N] bench/batch_vs_shine.sh [korb options...]     (default: -b 128)
set -e
cd "$(dirname "$0")/.."
. bench/common.sh
shine_peer_input
[ $# -gt 0 ] || set -- -b 128
rounds=${ROUNDS:-5}
copies=$(nproc)

korb_copy() { "$bench"/korb "$@" "$work/in.wav" "$work/korb.$copy.mp3"; }
shine_copy() { shineenc -q -b 128 "$work/in.wav" "$work/shine.$copy.mp3"; }

# batch ENCODE [ARGUMENT...]: copies of the encode at once; fails when one does.
batch() {
  pids=""
  copy=1
  while [ "$copy" -le "$copies" ]; do
    "$@" >/dev/null 2>"$work/batch.$copy.err" &
    pids="$pids $!"
    copy=$((copy + 1))
  done
  copy=1
  status=0
  for pid in $pids; do
    wait "$pid" || { cat "$work/batch.$copy.err" >&2; status=1; }
    copy=$((copy + 1))
  done
  return "$status"
}

# cpu_time ENCODE [ARGUMENT...]: the user + system time, in seconds, of one
# encode, from the shell's own account of its children.
cpu_time() {
  copy=0
  (
    "$@" >/dev/null 2>"$work/cpu.err" || { cat "$work/cpu.err" >&2; exit 1; }
    times
  ) >"$work/times" || exit 1
  tail -n 1 "$work/times" | awk '
    function seconds(t) { split(t, p, "m"); sub("s", "", p[2]); return p[1] * 60 + p[2] }
    { print seconds($1) + seconds($2) }'
}

echo "batches of $copies encodes at once, $rounds rounds"
round=1
while [ "$round" -le "$rounds" ]; do
  korb_batch=$(run_time batch korb_copy "$@") || exit 1
  shine_batch=$(run_time batch shine_copy) || exit 1
  korb_cpu=$(cpu_time korb_copy "$@") || exit 1
  shine_cpu=$(cpu_time shine_copy) || exit 1
  echo "$korb_batch $shine_batch $korb_cpu $shine_cpu" >>"$work/rounds"
  awk -v r="$round" -v kb="$korb_batch" -v sb="$shine_batch" -v kc="$korb_cpu" -v sc="$shine_cpu" 'BEGIN {
    printf "round %d: batch korb %.3f s, shine %.3f s, ratio %.2f; one encode CPU korb %.3f s, shine %.3f s, ratio %.2f\n",
      r, kb, sb, kb / sb, kc, sc, kc / sc }'
  round=$((round + 1))
done

awk -v options="$*" -v copies="$copies" '
  function median(a, n,    i, j, t) {
    for (i = 1; i <= n; i++)
      for (j = i + 1; j <= n; j++)
        if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function least(a, n,    i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] < m) m = a[i]; return m }
  { kb[NR] = $1; sb[NR] = $2; kc[NR] = $3; sc[NR] = $4; ratio[NR] = $1 / $2 }
  END {
    printf "korb %s, %d at once: %.3f s (best of %d)\n", options, copies, least(kb, NR), NR
    printf "shineenc -b 128, %d at once: %.3f s (best of %d)\n", copies, least(sb, NR), NR
    printf "batch ratio korb/shine: %.2f (best times), %.2f (median of the rounds)\n", least(kb, NR) / least(sb, NR), median(ratio, NR)
    printf "one encode CPU time: korb %.3f s, shine %.3f s, ratio %.2f (best of %d)\n", least(kc, NR), least(sc, NR), least(kc, NR) / least(sc, NR), NR
  }' "$work/rounds"
