# Running a game under a virtual X server and checking it, sourced by
# scripts/examples and scripts/installed-engine (which run the example
# games) and by scripts/check-test-checks (which tries the checks on
# made-up runs). Needs pixel_at and near (scripts/screen-checks.sh) and
# limit, the seconds any one wait may take. The checks print what they saw
# and fail, naming it, where a run is not as it should be.

# A fresh folder for one game run, the executable alone in its play/
# folder (its media must come from its pack); a test may add files there,
# and programs to its bin/ folder, first in the game's PATH, before
# drive_game.
prepare_game() {
  local executable=$1 folder=$2
  rm -rf "$folder"
  mkdir -p "$folder/play" "$folder/bin"
  cp "$executable" "$folder/play/"
}

# Runs the prepared game: until frame 1, the window focused (an unfocused
# game pauses), the steps of STEPS, one a line, in turn; 10 frames more, a
# copy of the screen, then Escape held until it ends. Leaves screen.xwd,
# out.txt, err.txt and rc.txt in the folder. The steps:
#   type TEXT     the text typed
#   key NAME      the key pressed and let go at once (Return, Tab, ...)
#   hold NAME     the key held down for 3 frames, so a game that reads key
#                 states each frame sees it
#   line N TEXT   until the game has written the line TEXT to its standard
#                 output N times; then the window is focused again (a
#                 dialog may have taken the focus)
#   screen FILE   10 frames, then a copy of the screen in FILE
drive_game() {
  local executable=$1 title=$2 folder=$3
  cat >"$folder/drive.sh" <<'SH'
set -u
unset SDL_VIDEODRIVER
export KVX_FRAME_COUNT_FILE=$PWD/frames.txt
stop() { echo "failed: $*" >rc.txt; kill -9 $pid 2>/dev/null; exit 0; }
frames() { local n=""; read -r n 2>/dev/null <frames.txt; echo "${n:-0}"; }
until_frame() {
  local end=$((SECONDS + LIMIT))
  while [ "$(frames)" -lt "$1" ]; do
    kill -0 $pid 2>/dev/null || stop "the game ended before frame $1 (at $(frames))"
    [ $SECONDS -ge $end ] && stop "frame $1 not presented in $LIMIT s (at $(frames))"
    sleep 0.01
  done
}
"./play/$GAME" >out.txt 2>err.txt &
pid=$!
until_frame 1
w=$(timeout $LIMIT xdotool search --sync --onlyvisible --name "$TITLE" | sed -n 1p)
[ -n "$w" ] || stop "no window named $TITLE"
timeout $LIMIT xdotool windowfocus --sync "$w" || stop "the window took no focus"
while read -r step argument; do
  case "$step" in
    "") ;;
    type) timeout $LIMIT xdotool type "$argument" || stop "xdotool type failed" ;;
    key) timeout $LIMIT xdotool key "$argument" || stop "xdotool key failed" ;;
    hold)
      timeout $LIMIT xdotool keydown "$argument" || stop "xdotool keydown failed"
      until_frame $(($(frames) + 3))
      timeout $LIMIT xdotool keyup "$argument" || stop "xdotool keyup failed"
      ;;
    line)
      count=${argument%% *} text=${argument#* }
      end=$((SECONDS + LIMIT))
      until [ "$(grep -cxF "$text" out.txt)" -ge "$count" ]; do
        kill -0 $pid 2>/dev/null || stop "the game ended before it wrote \"$text\" $count times"
        [ $SECONDS -ge $end ] && stop "\"$text\" not written $count times in $LIMIT s"
        sleep 0.01
      done
      timeout $LIMIT xdotool windowfocus --sync "$w" || stop "the window took no focus after \"$text\""
      ;;
    screen)
      until_frame $(($(frames) + 10))
      cp fb/Xvfb_screen0 "$argument"
      ;;
    *) stop "no such step: $step" ;;
  esac
done <<<"$STEPS"
until_frame $(($(frames) + 10))
cp fb/Xvfb_screen0 screen.xwd
timeout $LIMIT xdotool keydown Escape || stop "xdotool keydown failed"
end=$((SECONDS + LIMIT))
while kill -0 $pid 2>/dev/null; do
  [ $SECONDS -ge $end ] && stop "still running $LIMIT s after Escape"
  sleep 0.02
done
wait $pid
echo $? >rc.txt
xdotool keyup Escape 2>/dev/null
exit 0
SH
  # The server's screen file in a folder whose path holds no blank (the
  # server's arguments are split at blanks), named fb/ in the game's.
  local fb
  fb=$(mktemp -d)
  rm -rf "$folder/fb"
  ln -s "$fb" "$folder/fb"
  (
    cd "$folder"
    PATH=$folder/bin:$PATH GAME=$(basename "$executable") TITLE=$title LIMIT=$limit STEPS=${STEPS:-} \
      timeout -k 10 $((limit * 4)) \
      xvfb-run -a -s "-screen 0 640x480x24 -fbdir $fb" bash drive.sh >driver.txt 2>&1
  ) || true
  rm -rf "$fb"
}

run_game() {
  prepare_game "$1" "$3"
  drive_game "$@"
}

# The game's exit code, then each check: a name, the point and the colour
# (r g b) it must show. Prints what it saw; fails at the first that is not
# so.
check_game() {
  local name=$1 folder=$2
  shift 2
  local rc
  rc=$(cat "$folder/rc.txt" 2>/dev/null || echo "no exit code")
  if [ "$rc" != 0 ]; then
    tail -20 "$folder/driver.txt" "$folder/out.txt" "$folder/err.txt" 2>/dev/null
    echo "$name: $rc"
    return 1
  fi
  while [ $# -gt 0 ]; do
    [ $# -ge 6 ] || { echo "$name: a check of $# words, not 6: $*"; return 1; }
    local what=$1 x=$2 y=$3 r=$4 g=$5 b=$6 seen
    shift 6
    seen=$(pixel_at "$folder/screen.xwd" "$x" "$y") || { echo "$name: $seen"; return 1; }
    near "$seen" "$r" "$g" "$b" || { echo "$name: $what at ($x, $y) is $seen, not $r $g $b"; return 1; }
    echo "-- $name: $what at ($x, $y) is $seen"
  done
  echo "-- $name: ended with exit code 0"
}

# Whether the file dialog's arguments (one a line) ask to open a file: a
# file selection, not a save.
dialog_opens() {
  local arguments
  arguments=$(cat "$1" 2>/dev/null) || { echo "no dialog arguments in $1"; return 1; }
  if grep -qx -- --file-selection <<<"$arguments" && ! grep -qx -- --save <<<"$arguments"; then
    return 0
  fi
  echo "the dialog was not asked to open a file: $(tr '\n' ' ' <<<"$arguments")"
  return 1
}

# Whether an INI file (CRLF or LF lines) holds every one of the lines named.
settings_hold() {
  local file=$1 settings line
  shift
  settings=$(tr -d '\r' <"$file" 2>/dev/null) || { echo "no $file"; return 1; }
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$settings" || { echo "$file holds $(tr '\n' ' ' <<<"$settings"), not $line"; return 1; }
  done
}

# Runs one of the example games (examples/NAME) from the build folder that
# holds its packed executable, in a run/ folder there, and checks what it
# shows and writes. PICTURE is a PNG of the 2D starter's sprite, the answer
# of the text input's file dialog. Fails, naming the check, when one fails.
run_example() {
  local name=$1 build=$2 picture=$3 folder=$2/run seen
  case "$name" in
    starter-2d)
      # The background is R 16, G 48, B 96; the sprite's inside R 255,
      # G 160, B 0.
      run_game "$build/starter_2d" "Starter 2D" "$folder"
      check_game starter-2d "$folder" \
        sprite 320 240 255 160 0 \
        background 100 300 16 48 96
      ;;
    starter-3d)
      # The lit tile's top, facing the light, near white.
      run_game "$build/starter_3d" "Starter 3D" "$folder"
      check_game starter-3d "$folder" \
        background 600 420 16 48 96 || return 1
      seen=$(pixel_at "$folder/screen.xwd" 320 240) || { echo "starter-3d: $seen"; return 1; }
      lit "$seen" || { echo "starter-3d: the tile at (320, 240) is $seen, not lit"; return 1; }
      echo "-- starter-3d: the tile at (320, 240) is $seen"
      ;;
    sound-music)
      # The music box is green while the music plays.
      run_game "$build/sound_music" "Sound and Music" "$folder"
      check_game sound-music "$folder" \
        "the music box" 120 80 0 200 0
      ;;
    text-input)
      # The prompt takes "green" and Return; a stand-in for the dialog
      # program answers with the picture and notes how it was asked. Then
      # the background is green and the sprite's orange fills the middle.
      # Space asks again, and "blue" is the answer, not the Space before it.
      prepare_game "$build/text_input" "$folder"
      cat >"$folder/bin/zenity" <<TOOL
#!/usr/bin/env bash
printf '%s\\n' "\$@" >"$folder/dialog-arguments.txt"
echo "$picture"
TOOL
      chmod +x "$folder/bin/zenity"
      local loaded="picture: $picture - picture loaded"
      STEPS="type green
key Return
line 1 $loaded
screen first.xwd
hold space
type blue
key Return
line 2 $loaded" drive_game "$build/text_input" "Text Input" "$folder"
      check_game text-input "$folder" \
        "the background of the second colour typed" 600 300 0 0 160 || return 1
      seen=$(pixel_at "$folder/first.xwd" 600 300) || { echo "text-input: $seen"; return 1; }
      near "$seen" 0 160 0 || { echo "text-input: the background of the first colour typed is $seen, not 0 160 0"; return 1; }
      seen=$(pixel_at "$folder/first.xwd" 320 240) || { echo "text-input: $seen"; return 1; }
      near "$seen" 255 160 0 || { echo "text-input: the picture chosen at (320, 240) is $seen, not 255 160 0"; return 1; }
      echo "-- text-input: the first screen's background is green and its picture orange"
      dialog_opens "$folder/dialog-arguments.txt" || return 1
      echo "-- text-input: the dialog was asked to open a file"
      ;;
    ini-settings)
      # Settings from the file beside the program: colour 2 is dark red. C
      # picks colour 3, purple; at the end the file holds it and the run
      # counted.
      prepare_game "$build/ini_settings" "$folder"
      printf '[display]\r\ncolour=2\r\n[stats]\r\nruns=4\r\n' >"$folder/play/settings.ini"
      STEPS="screen first.xwd
hold c" drive_game "$build/ini_settings" "INI Settings" "$folder"
      check_game ini-settings "$folder" \
        "the background of the colour picked" 320 300 96 32 96 || return 1
      seen=$(pixel_at "$folder/first.xwd" 320 300) || { echo "ini-settings: $seen"; return 1; }
      near "$seen" 128 32 32 || { echo "ini-settings: the background of the colour kept is $seen, not 128 32 32"; return 1; }
      echo "-- ini-settings: the first screen's background is the colour kept, $seen"
      settings_hold "$folder/play/settings.ini" runs=5 colour=3 || return 1
      echo "-- ini-settings: settings.ini holds runs=5 and colour=3"
      ;;
    path-finding)
      # The only way from the start to the goal runs through the wall's gap
      # at cell (10, 13); cell (10, 5) is wall.
      run_game "$build/path_finding" "Path Finding" "$folder"
      check_game path-finding "$folder" \
        "the path through the gap" 336 464 255 220 0 \
        "the wall" 336 208 128 128 128
      ;;
    surface)
      # The surface stretched to twice its size: its top-left quarter
      # orange, its top-right teal.
      run_game "$build/surface" "Surface" "$folder"
      check_game surface "$folder" \
        "the surface's top-left quarter" 104 192 255 160 0 \
        "the surface's top-right quarter" 200 144 0 144 144
      ;;
    two-players)
      # Each square is drawn where the other player heard it was.
      STEPS="line 1 both players heard" run_game "$build/two_players" "Two Players" "$folder"
      check_game two-players "$folder" \
        "Red as Blue heard it" 160 240 224 0 0 \
        "Blue as Red heard it" 480 240 0 0 224
      ;;
    *)
      echo "no example named $name"
      return 1
      ;;
  esac
}
