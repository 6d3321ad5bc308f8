# The checks scripts/examples makes of a game's screen, sourced by it and
# by scripts/check-test-checks, which tries them on made-up screens and
# colours.

# The pixel (x, y) of an X server's screen file (an XWD header, a colour
# map, then 32-bit pixels, blue first) as "r g b".
pixel_at() {
  local file=$1 x=$2 y=$3
  be32() { od -An -tu1 -j "$1" -N 4 "$file" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }
  local header width height bits line colours
  header=$(be32 0)
  width=$(be32 16)
  height=$(be32 20)
  bits=$(be32 44)
  line=$(be32 48)
  colours=$(be32 76)
  [ "$bits" = 32 ] || { echo "not 32 bits a pixel ($bits)"; return 1; }
  [ "$x" -lt "$width" ] && [ "$y" -lt "$height" ] || { echo "($x, $y) outside $width x $height"; return 1; }
  od -An -tu1 -j $((header + colours * 12 + y * line + x * 4)) -N 4 "$file" | awk '{ print $3, $2, $1 }'
}

# Whether "r g b" is within 12 of each wanted channel, above or below.
near() {
  local seen=$1 r=$2 g=$3 b=$4
  # shellcheck disable=SC2086 # three numbers
  set -- $seen
  [ $# -eq 3 ] || return 1
  local d
  for d in $(($1 - r)) $(($2 - g)) $(($3 - b)); do
    [ "${d#-}" -le 12 ] || return 1
  done
}

# Whether "r g b" is lit: every channel at least 128 (near white, not a
# strong single colour).
lit() {
  # shellcheck disable=SC2086 # three numbers
  set -- $1
  [ $# -eq 3 ] && [ "$1" -ge 128 ] && [ "$2" -ge 128 ] && [ "$3" -ge 128 ]
}
