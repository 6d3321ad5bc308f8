# The checks scripts/test makes of logs and lists, sourced by it and by
# scripts/check-test-checks, which tries them on small made-up logs. The
# sourcing script sets expected_skips (an array of "Suite.Name") and
# skips_seen (a file every skip seen is added to).

# Names of the tests that gtest logs report as skipped.
skipped_in_gtest_logs() { sed -n 's/^\[  SKIPPED \] \([^ ]*\) ([0-9]* ms)$/\1/p' "$@"; }
# Names of the disabled tests in gtest logs, which are skips too: a test
# renamed "DISABLED_..." otherwise drops out with the run still passing. A
# log that counts disabled tests without naming them names itself instead.
disabled_in_gtest_logs() {
  awk '$1 == "[" && $2 == "DISABLED" && $3 == "]" { print $4; named[FILENAME] = 1 }
       /^  YOU HAVE [0-9]+ DISABLED TESTS?$/ { counted[FILENAME] = $3 }
       END { for (file in counted) if (!(file in named)) print "(" counted[file] " disabled, unnamed, in " file ")" }' "$@"
}
# Names of the tests gtest logs report as skipped or disabled.
gtest_skips() {
  skipped_in_gtest_logs "$@"
  disabled_in_gtest_logs "$@"
}
# Names of the tests a ctest run skipped (its log) and of those its list
# (as ctest_listed_tests writes it) has disabled: a disabled test passes in
# ctest ("Not Run (Disabled)").
ctest_skips() {
  local log=$1 list=$2
  sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*$/\1/p' "$log"
  awk '$1 == "disabled" { print $3 }' "$list"
}
# Fails the stage when a skipped test (names on standard input) is not
# expected; records every skip for the summary.
check_skips() {
  local name expected unexpected=()
  while read -r name; do
    [ -n "$name" ] || continue
    echo "$name" >>"$skips_seen"
    local known=0
    for expected in "${expected_skips[@]}"; do [ "$name" = "$expected" ] && known=1; done
    [ "$known" -eq 1 ] || unexpected+=("$name")
  done
  if [ ${#unexpected[@]} -gt 0 ]; then
    printf -- '-- skipped, and not on the list of expected skips: %s\n' "${unexpected[@]}"
    return 1
  fi
  return 0
}

# The tests ctest lists (ctest -N -V), one "run|disabled executable
# Suite.Name" a line, in gtest's own names: ctest's drop "DISABLED_" and
# write parameters their own way.
ctest_listed_tests() {
  awk '/^[0-9]+: Test command: / {
         line = $0; sub(/^[0-9]+: Test command: /, "", line)
         exe = line; sub(/ "--gtest_filter=.*$/, "", exe); sub(/^.*\//, "", exe)
         name = line
         if (!sub(/^.*"--gtest_filter=/, "", name)) name = ""
         sub(/".*$/, "", name)
       }
       /^ *Test *#[0-9]+: / {
         test = $0; sub(/^ *Test *#[0-9]+: /, "", test)
         disabled = sub(/ \(Disabled\)$/, "", test)
         print (disabled ? "disabled" : "run"), exe, (name != "" ? name : test)
       }' "$1"
}

# The tests gtest logs started, one "executable Suite.Name" a line, sorted;
# a log is named after its executable up to its first dot.
started_in_gtest_logs() {
  awk '$1 == "[" && $2 == "RUN" && $3 == "]" { exe = FILENAME; sub(/^.*\//, "", exe); sub(/\..*$/, "", exe); print exe, $4 }' "$@" |
    LC_ALL=C sort -u
}

# Fails when two builds ran different tests (files of sorted "executable
# Suite.Name" lines): a test that one build leaves out is otherwise unseen.
same_tests() {
  local first=$1 first_name=$2 second=$3 second_name=$4
  local n_first n_second
  n_first=$(wc -l <"$first")
  n_second=$(wc -l <"$second")
  if [ "$n_first" -eq "$n_second" ] && cmp -s "$first" "$second"; then
    echo "-- the same $n_second tests as the $first_name"
    return 0
  fi
  echo "-- $n_first tests ran in the $first_name, $n_second in the $second_name"
  LC_ALL=C comm -23 "$first" "$second" | sed -n "1,20s/^/-- only in the $first_name: /p"
  LC_ALL=C comm -13 "$first" "$second" | sed -n "1,20s/^/-- only in the $second_name: /p"
  return 1
}

# Fails when a pattern of a gtest filter ("A*:B*") matched none of the
# tests a log started: a renamed group would otherwise drop out of the run
# unseen while the others still run.
each_pattern_ran() {
  local log=$1 filter=$2 pattern name found missing=0 patterns=() names=()
  IFS=: read -ra patterns <<<"${filter%%-*}"
  mapfile -t names < <(sed -n 's/^\[ RUN      \] \([^ ]*\)$/\1/p' "$log" | sort -u)
  for pattern in "${patterns[@]}"; do
    found=0
    for name in "${names[@]}"; do
      # shellcheck disable=SC2053 # the pattern is a glob, as gtest reads it
      if [[ $name == $pattern ]]; then
        found=1
        break
      fi
    done
    if [ "$found" -eq 0 ]; then
      echo "-- the filter's pattern $pattern matched no test"
      missing=1
    fi
  done
  echo "-- ${#names[@]} tests ran for the ${#patterns[@]} patterns of $filter"
  return "$missing"
}

# A fuzz target that exits 0 has still to say how many inputs it ran:
# libFuzzer's "Done N runs in S second(s)", N above 0. Prints N.
fuzz_runs() {
  local log=$1 runs
  runs=$(sed -n 's/^Done \([0-9][0-9]*\) runs in [0-9][0-9]* second.*$/\1/p' "$log" | tail -1)
  if [ -z "$runs" ]; then
    echo "no \"Done N runs\" line: it did not run as a fuzzer"
    return 1
  fi
  if [ "$runs" -eq 0 ]; then
    echo "Done 0 runs: it ran no input"
    return 1
  fi
  echo "$runs"
}

# The test a gtest log was in when its process stopped: the last one
# started, or a note that the last one had ended.
test_running_at_end() {
  awk '$1 == "[" && $2 == "RUN" { name = $4; ended = 0 }
       $1 == "[" && ($2 == "OK" || $2 == "FAILED" || $2 == "SKIPPED") { n = $4; sub(/,$/, "", n); if (n == name) ended = 1 }
       END { if (name == "") print "before the first test"; else if (ended) print "after " name " ended"; else print name }' "$1"
}

# Pipelines whose reader may stop before its writer is done: grep -q, -l,
# -L or -m (egrep and fgrep too), head, read, a sed script that quits or an
# awk one that exits before its END, however the reader is started (after
# variable settings, through env, command or exec, by a full path). Under
# pipefail the writer then dies of SIGPIPE now and then, and the pipeline
# fails at random. Comments and here-documents are not code, nor are pipes
# in quoted text; a line ending in "|" goes on in the next. Prints
# "file:line: text" for each; fails when there is one.
early_readers() {
  awk '
    # The pipes, comment marks and blanks of quoted texts, hidden from the
    # splits; a double-quoted text that runs a command keeps its pipes.
    function hide(text, pattern, out, quoted) {
      out = ""
      while (match(text, pattern)) {
        quoted = substr(text, RSTART, RLENGTH)
        gsub(/\|/, "\001", quoted)
        gsub(/#/, "\002", quoted)
        gsub(/[ \t]/, "\003", quoted)
        out = out substr(text, 1, RSTART - 1) quoted
        text = substr(text, RSTART + RLENGTH)
      }
      return out text
    }
    # A word without its quoted texts, and a word as the command reads it.
    function bare(word) { gsub(/\047[^\047]*\047|"[^"]*"/, "", word); return word }
    function text(word) {
      gsub(/[\047"]/, "", word)
      gsub(/\001/, "|", word)
      gsub(/\002/, "#", word)
      gsub(/\003/, " ", word)
      return word
    }
    function reader(segment, n, words, i, command, script) {
      n = split(segment, words, /[ \t]+/)
      i = 1
      if (words[i] == "") i++
      # What starts the reader: groupings, settings, env and its options,
      # command, exec, time.
      while (i <= n) {
        if (words[i] ~ /^[({!]$/ || words[i] ~ /^[A-Za-z_][A-Za-z_0-9]*=/) { i++; continue }
        command = bare(words[i]); sub(/^.*\//, "", command)
        if (command == "env" || command == "command" || command == "exec" || command == "builtin" || command == "time") {
          for (i++; i <= n && words[i] ~ /^-/; i++) if (words[i] == "-u" || words[i] == "-C") i++
          continue
        }
        break
      }
      if (i > n) return 0
      command = text(words[i]); sub(/^.*\//, "", command)
      if (command == "head" || command == "read") return 1
      if (command == "grep" || command == "egrep" || command == "fgrep") {
        for (i++; i <= n; i++)
          if (bare(words[i]) ~ /^-[A-Za-z0-9]*[qlLm]/ || bare(words[i]) ~ /^--(quiet|silent|max-count|files-with)/) return 1
        return 0
      }
      script = ""
      for (i++; i <= n; i++) script = script " " text(words[i])
      # sed: a q or Q command (after an address, a brace or a semicolon).
      if (command == "sed") return script ~ /(^|[ ;{}0-9$\/])[qQ]([ ;}0-9]|$)/
      # awk: an exit before the END block.
      if (command == "awk" || command == "gawk" || command == "mawk") {
        sub(/(^|[^A-Za-z0-9_])END[ \t]*\{.*$/, "", script)
        return script ~ /(^|[^A-Za-z0-9_])exit([^A-Za-z0-9_]|$)/
      }
      return 0
    }
    FNR == 1 { heredoc = ""; continued = 0 }
    heredoc != "" { if ($0 ~ ("^[ \t]*" heredoc "$")) heredoc = ""; next }
    {
      code = hide($0, "\047[^\047]*\047")
      code = hide(code, "\"([^\"\\\\$`]|\\\\.|\\$[^(])*\"")
      sub(/(^|[ \t])#.*$/, "", code)
      raw = $0
      sub(/(^|[ \t])#[^\047"]*$/, "", raw)
      if (match(raw, /(^|[^<])<<-?[ \t]*[\047"]?[A-Za-z_][A-Za-z_0-9]*/)) {
        heredoc = substr(raw, RSTART, RLENGTH)
        sub(/^[^<]*<<-?[ \t]*[\047"]?/, "", heredoc)
      }
      gsub(/\|\|/, " ", code)
      gsub(/\|&/, "|", code)
      n = split(code, segments, "|")
      flagged = 0
      for (i = 1; i <= n; i++)
        if ((i > 1 || continued) && reader(segments[i])) flagged = 1
      if (flagged) { print FILENAME ":" FNR ": " $0; found = 1 }
      continued = code ~ /\|[ \t]*$/
    }
    END { exit found ? 1 : 0 }' "$@"
}

# Fails when the stages the README lists (the "- name" lines under "The
# stages of `scripts/test`, in their order:") are not those the script
# starts (stage "name", or stage "name (what it does)"), one for one in the
# same order, or when a stage runs nothing before the next one starts: a
# stage dropped from the script, with its command or without, otherwise
# leaves the run passing.
readme_stages() {
  local readme=$1 script=$2 listed started empty
  listed=$(awk '/^The stages of `scripts\/test`, in their order:$/ { heading = 1; next }
                heading && /^- / { sub(/^- /, ""); print; items = 1; next }
                items { heading = 0; items = 0 }' "$readme")
  started=$(sed -n 's/^stage "\([^"]*\)".*$/\1/p' "$script" | sed 's/ (.*$//')
  empty=$(awk 'function close_stage() { if (name != "" && commands == 0) print name }
               /^stage "/ { close_stage(); name = $0; commands = 0; next }
               !/^[ \t]*(#.*)?$/ { commands++ }
               END { close_stage() }' "$script")
  if [ -z "$listed" ]; then
    echo "-- $readme lists no stage"
    return 1
  fi
  if [ "$listed" != "$started" ]; then
    echo "-- the stages $readme lists (<) and those $script starts (>) differ:"
    diff <(echo "$listed") <(echo "$started") | sed -n 's/^[<>] /-- &/p'
    return 1
  fi
  if [ -n "$empty" ]; then
    printf -- '-- a stage that runs nothing: %s\n' "$empty"
    return 1
  fi
  echo "-- the $(echo "$listed" | wc -l) stages $readme lists, in its order"
}
