# Prints the benchmark results that bench/lib.sh collects, one tab-separated
# record a line:
#
#   title   OP  x         TEXT
#   target  OP  BASELINE  RATIO
#   time    OP  PARTY     WALL  CPU
#   procs   OP  PARTY     PROCESSES  PROGRAMS  FILES  DIRS
#   mem     OP  PARTY     KIB
#
# PARTY is one of the hob binaries named in `labels` ("before", "hob") or a
# baseline. Variables: labels (the hob binaries, in order), only (the
# operations to show, separated by "|", all when empty), table (set for the one-table summary
# of CPU ratios).

function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }

function children(op, party,    key) {
  key = op SUBSEP party
  if (!(key in processes)) return sprintf("%6s %6s %6s %6s", "-", "-", "-", "-")
  return sprintf("%6d %6d %6.2f %6.1f", processes[key], programs[key],
                 processes[key] / (nfiles[key] > 0 ? nfiles[key] : 1),
                 processes[key] / (ndirs[key] > 0 ? ndirs[key] : 1))
}

BEGIN {
  nlabels = split(labels, label, " ")
  for (i = 1; i <= nlabels; i++) is_hob[label[i]] = 1
  if (only != "") { n = split(only, o, "|"); for (i = 1; i <= n; i++) wanted[o[i]] = 1 }
}

{
  op = $2
  if (only != "" && !(op in wanted)) next
  if (!(op in seen)) { seen[op] = 1; ops[++nops] = op }
  key = op SUBSEP $3
  if ($1 == "title") title[op] = $4
  else if ($1 == "target") target[key] = $4
  else if ($1 == "time") {
    if (!(key in cpu) && !($3 in is_hob)) baseline[op, ++nbase[op]] = $3
    wall[key] = $4; cpu[key] = $5
  } else if ($1 == "procs") {
    processes[key] = $4; programs[key] = $5; nfiles[key] = $6; ndirs[key] = $7
  } else if ($1 == "mem") peak[key] = $4
}

END {
  if (table) summary(); else sections()
}

function sections(    i, j, k, op, b, line, key) {
  for (i = 1; i <= nops; i++) {
    op = ops[i]
    printf "\n%s\n", (op in title) ? title[op] : op
    line = sprintf("  %-28s %9s %9s", "", "wall (s)", "CPU (s)")
    for (k = 1; k <= nlabels; k++)
      line = line sprintf("  %11s %6s", label[k] "/base", "wall")
    print line "  target"
    for (k = 1; k <= nlabels; k++) {
      key = op SUBSEP label[k]
      if (key in cpu) printf "  %-28s %9.3f %9.3f\n", label[k], wall[key], cpu[key]
    }
    for (j = 1; j <= nbase[op]; j++) {
      b = baseline[op, j]
      key = op SUBSEP b
      line = sprintf("  %-28s %9.3f %9.3f", b, wall[key], cpu[key])
      for (k = 1; k <= nlabels; k++)
        if ((op, label[k]) in cpu)
          line = line sprintf("  %11s %6s", ratio(cpu[op, label[k]], cpu[key]),
                              ratio(wall[op, label[k]], wall[key]))
        else
          line = line sprintf("  %11s %6s", "-", "-")
      print line "  " ((key in target) ? "<= " target[key] : "-")
    }
    for (k = 1; k <= nlabels; k++) {
      key = op SUBSEP label[k]
      if (key in processes)
        printf "  %s: %d child processes running %d programs, %.2f per file (%d files), %.1f per directory (%d)\n",
               label[k], processes[key], programs[key],
               processes[key] / (nfiles[key] > 0 ? nfiles[key] : 1), nfiles[key],
               processes[key] / (ndirs[key] > 0 ? ndirs[key] : 1), ndirs[key]
      if (key in peak) printf "  %s: peak memory %d KiB\n", label[k], peak[key]
    }
  }
}

# One row per operation and baseline: the baseline's CPU, then for each hob
# binary its CPU and the ratio, the target, and (on an operation's first row)
# the child processes and peak memory of each hob binary.
function summary(    i, j, k, op, b, key, line, head, group, rows) {
  group = sprintf("%-20s %-24s %8s", "", "", "")
  head = sprintf("%-20s %-24s %8s", "operation", "baseline", "base CPU")
  for (k = 1; k <= nlabels; k++) {
    group = group sprintf(" | %-16s", label[k])
    head = head sprintf(" | %8s %7s", "CPU", "ratio")
  }
  group = group sprintf(" | %6s", "")
  head = head sprintf(" | %6s", "target")
  for (k = 1; k <= nlabels; k++) {
    group = group sprintf(" | %-36s", label[k] " child processes, memory")
    head = head sprintf(" | %6s %6s %6s %6s %8s", "procs", "progs", "/file", "/dir", "peak KiB")
  }
  sub(/ +$/, "", group)
  print group
  print head
  gsub(/./, "-", head)
  print head
  for (i = 1; i <= nops; i++) {
    op = ops[i]
    rows = nbase[op] > 0 ? nbase[op] : 1
    for (j = 1; j <= rows; j++) {
      b = nbase[op] > 0 ? baseline[op, j] : ""
      key = op SUBSEP b
      line = sprintf("%-20s %-24s %8s", j == 1 ? op : "", b == "" ? "-" : b,
                     (key in cpu) ? sprintf("%.3f", cpu[key]) : "-")
      for (k = 1; k <= nlabels; k++)
        line = line sprintf(" | %8s %7s",
                            ((op, label[k]) in cpu) ? sprintf("%.3f", cpu[op, label[k]]) : "-",
                            (key in cpu) && ((op, label[k]) in cpu) ? ratio(cpu[op, label[k]], cpu[key]) : "-")
      line = line sprintf(" | %6s", (key in target) ? target[key] : "-")
      for (k = 1; k <= nlabels; k++)
        line = line sprintf(" | %27s %8s", j == 1 ? children(op, label[k]) : "",
                            j == 1 && ((op, label[k]) in peak) ? peak[op, label[k]] : "")
      sub(/ +$/, "", line)
      print line
    }
  }
}
