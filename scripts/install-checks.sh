# The checks scripts/installed-engine makes of builds against an installed
# engine, sourced by it and by scripts/check-test-checks, which tries them
# on made-up lists, logs, files and archives. Each prints what it saw and
# fails, naming it, where a build is not as it should be.

# The files a build folder's compile commands name, one a line.
compiled_files() {
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json"
}

# Whether a build compiles the file: the list is read whole before it is
# searched.
compiles() {
  local list
  list=$(compiled_files "$1")
  grep -qxF -- "$2" <<<"$list"
}

# Whether a list of compiled files (one a line) holds only the game's own,
# those below its folder: a first build against an installed engine
# compiles none of the engine's.
only_game_files() {
  local list=$1 game=$2 others
  others=$(grep -cvF -- "${game%/}/" "$list" || true)
  if [ "$others" -ne 0 ]; then
    grep -vF -- "${game%/}/" "$list"
    echo "$others files compiled that are not the game's"
    return 1
  fi
}

# Whether a packed game holds its media's name and its unpacked executable
# does not (or the check would prove nothing).
packs_media() {
  local packed=$1 unpacked=$2 name=$3
  [ -x "$packed" ] || { echo "no packed $packed"; return 1; }
  grep -qaF -- "$name" "$packed" || { echo "$packed holds no $name"; return 1; }
  if grep -qaF -- "$name" "$unpacked"; then
    echo "$unpacked names $name itself: the check proves nothing"
    return 1
  fi
}

# Whether a configure's log says it took the engine named: "source" and
# the engine's source folder, or "installed" and the prefix.
took_engine() {
  local log=$1 kind=$2 where=$3 said
  said=$(sed -n 's/^-- Korvex [0-9.]*: \(the installed engine in\|the engine.s source folder\) \(.*\) (for .*$/\1|\2/p' "$log")
  case "$kind" in
    installed) [ "$said" = "the installed engine in|$where" ] && return 0 ;;
    source) [ "$said" = "the engine's source folder|$where" ] && return 0 ;;
  esac
  echo "the configure took ${said:-no engine it named}, not the $kind engine $where"
  return 1
}

# Whether the archives hold no test seam: no seam's setter, no texture size
# override, no test video writer (they belong to the tests' libraries).
no_test_seams() {
  local symbols seams
  symbols=$(nm -C --defined-only "$@")
  seams=$(grep -E '(set_[a-z_]*_seam|set_max_texture_size_override|set_power_supply_folder|write_test_video)\(' <<<"$symbols" || true)
  if [ -n "$seams" ]; then
    echo "test seams in the archives:"
    echo "$seams"
    return 1
  fi
}

# Whether every example folder (each folder of the first, with a
# CMakeLists.txt) was copied into the second, built and run there: its
# copy's run left the exit code 0 and a screen. No example folder at all
# is a fault of its own: "every one ran" would then say nothing.
ran_every_example() {
  local examples=$1 copies=$2 folder name run missing=0 found=0
  for folder in "$examples"/*/; do
    [ -f "$folder/CMakeLists.txt" ] || continue
    found=$((found + 1))
    name=$(basename "$folder")
    run="$copies/$name/build/run"
    if [ "$(cat "$run/rc.txt" 2>/dev/null)" != 0 ] || [ ! -s "$run/screen.xwd" ]; then
      echo "$name: no run of a copy in $copies/$name"
      missing=$((missing + 1))
    fi
  done
  [ "$found" -gt 0 ] || echo "no example folder in $examples"
  [ "$found" -gt 0 ] && [ "$missing" -eq 0 ]
}
