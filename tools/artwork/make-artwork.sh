#!/usr/bin/env bash
# Draws the wizard's pictures from plain shapes and text into the folder given:
# the two watermarks, the two page icons, the directory chooser's folder
# and drive bitmaps and the machine selection's node pictures. Run by the build; needs ImageMagick and the DejaVu fonts.
set -euo pipefail
dest=${1:?usage: make-artwork.sh OUTPUT_DIR}
fonts=/usr/share/fonts/truetype/dejavu
bold="$fonts/DejaVuSans-Bold.ttf"
book="$fonts/DejaVuSans.ttf"
for f in "$bold" "$book"; do
  [ -f "$f" ] || { echo "make-artwork.sh: font $f missing (Debian package fonts-dejavu-core)" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "make-artwork.sh: ImageMagick's convert missing" >&2; exit 1; }
# Drawn aside and moved in at the end, so a failed run leaves no half set
# that the build would take as up to date.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Every bitmap is written as BMP3 with 24 bits and no alpha (-alpha off
# -type TrueColor BMP3:), the form the resource compiler and every Windows take.

# --- Watermarks --------------------------------------------------------------
# The sheet fills the space right of and below the picture with the colour of
# its top-left pixel, so the background is one plain colour up to every edge.
navy='#1C3B5E'
steel='#C9D6E3'
light='#F4F7FA'
amber='#F2A33A'
green='#4FB286'
red='#D9574A'
muted='#8FA7C0'
face='#24496F'

# A dial gauge of radius r centred at (cx, cy): ring, coloured zones, ticks,
# needle. Prints ImageMagick draw primitives.
gauge() {
  local cx=$1 cy=$2 r=$3
  awk -v cx="$cx" -v cy="$cy" -v r="$r" \
      -v steel="$steel" -v light="$light" -v amber="$amber" -v green="$green" -v red="$red" -v navy="$navy" -v face="$face" '
  function pt(a, rad) { return sprintf("%.2f,%.2f", cx + rad * cos(a * pi / 180), cy - rad * sin(a * pi / 180)) }
  # a band along the dial from angle a down to angle b (degrees, counter-
  # clockwise from east), filled as a polygon: this ImageMagick closes
  # stroked open paths
  function arc(a, b, rad, colour, width,   t, s) {
    s = ""
    for (t = a; t > b; t -= 2) s = s " " pt(t, rad + width / 2)
    s = s " " pt(b, rad + width / 2)
    for (t = b; t < a; t += 2) s = s " " pt(t, rad - width / 2)
    s = s " " pt(a, rad - width / 2)
    printf "fill %s stroke none polygon%s\n", colour, s
  }
  BEGIN {
    pi = atan2(0, -1)
    printf "fill %s stroke %s stroke-width %.2f circle %.2f,%.2f %.2f,%.2f\n", face, steel, r * 0.07, cx, cy, cx + r, cy
    # green, amber and red zones over the sweep of 225 to -45 degrees
    arc(225, 76, r * 0.80, green, r * 0.11)
    arc(72, 17, r * 0.80, amber, r * 0.11)
    arc(13, -45, r * 0.80, red, r * 0.11)
    for (i = 0; i <= 10; i++) {
      t = 225 - i * 27
      printf "fill none stroke %s stroke-width %.2f line %s %s\n", light, r * (i % 2 ? 0.035 : 0.06), pt(t, r * (i % 2 ? 0.60 : 0.55)), pt(t, r * 0.67)
    }
    # a readout window under the hub
    printf "fill %s stroke none roundrectangle %.2f,%.2f %.2f,%.2f %.2f,%.2f\n", navy, cx - r * 0.26, cy + r * 0.36, cx + r * 0.26, cy + r * 0.56, r * 0.05, r * 0.05
    printf "fill %s stroke none rectangle %.2f,%.2f %.2f,%.2f\n", green, cx - r * 0.18, cy + r * 0.43, cx + r * 0.06, cy + r * 0.49
    # the needle at three fifths of the scale, with a short tail
    n = 225 - 270 * 0.60
    printf "stroke none fill %s polygon %s %s %s %s\n", amber, pt(n, r * 0.74), pt(n + 90, r * 0.06), pt(n + 180, r * 0.18), pt(n - 90, r * 0.06)
    printf "fill %s stroke %s stroke-width %.2f circle %.2f,%.2f %.2f,%.2f\n", light, amber, r * 0.04, cx, cy, cx + r * 0.10, cy
  }'
}

# A plant network: a bus line across w from (x, y) with stations hung
# above and below it on short stubs, one of them the server (amber).
network() {
  local x=$1 y=$2 w=$3
  awk -v x="$x" -v y="$y" -v w="$w" -v muted="$muted" -v steel="$steel" -v face="$face" -v amber="$amber" '
  BEGIN {
    printf "fill none stroke %s stroke-width 2 line %.1f,%.1f %.1f,%.1f\n", muted, x, y, x + w, y
    n = 9
    for (i = 0; i < n; i++) {
      sx = x + 8 + i * (w - 16) / (n - 1); up = (i % 2 == 0); sy = up ? y - 11 : y + 11
      printf "fill none stroke %s stroke-width 1.5 line %.1f,%.1f %.1f,%.1f\n", muted, sx, y, sx, sy
      printf "fill %s stroke %s stroke-width 1.5 roundrectangle %.1f,%.1f %.1f,%.1f 1.5,1.5\n", face, (i == 4 ? amber : steel), sx - 5, sy - 4, sx + 5, sy + 4
    }
    printf "fill %s stroke none circle %.1f,%.1f %.1f,%.1f\n", steel, x, y, x + 2.5, y
    printf "fill %s stroke none circle %.1f,%.1f %.1f,%.1f\n", steel, x + w, y, x + w + 2.5, y
  }'
}

# English, 344 x 100: the gauge and the word mark. Russian, 344 x 180: the
# same in the Russian word order, over a strip of the plant network.
convert -size 344x100 "xc:$navy" \
  -draw "$(gauge 50 50 36)" \
  -fill "$light" -font "$bold" -pointsize 30 -annotate +104+49 'QZ SCADA' \
  -fill "$amber" -draw "rectangle 105,58 148,60" \
  -fill "$steel" -font "$book" -pointsize 15 -kerning 3 -annotate +156+66 'SERVER' \
  -alpha off -type TrueColor "BMP3:$out/watermark_en.bmp"

convert -size 344x180 "xc:$navy" \
  -draw "$(gauge 64 70 50)" \
  -fill "$steel" -font "$book" -pointsize 16 -kerning 3 -annotate +134+52 'СЕРВЕР' \
  -fill "$light" -font "$bold" -pointsize 32 -kerning 0 -annotate +132+90 'SCADA QZ' \
  -fill "$amber" -draw "rectangle 134,102 184,104" \
  -draw "$(network 24 150 296)" \
  -alpha off -type TrueColor "BMP3:$out/watermark_ru.bmp"

# --- Page icons ----------------------------------------------------------------
# Drawn at eight times 32 pixels and averaged down, so each size of the .ico
# gets clean edges; both sizes go into one file.
icon() {
  local name=$1; shift
  convert -size 256x256 xc:none "$@" \
    \( -clone 0 -filter Box -resize 32x32 \) \( -clone 0 -filter Box -resize 16x16 \) \
    -delete 0 "$out/$name.ico"
}

# Working (125): a gear with a dark hub.
gear=$(awk -v c=128 'BEGIN {
  pi = atan2(0, -1); teeth = 8; s = ""
  for (i = 0; i < teeth; i++) {
    t = 2 * pi * i / teeth; h = pi / teeth
    s = s sprintf(" %.1f,%.1f", c + 92 * cos(t - h * 0.95), c + 92 * sin(t - h * 0.95))
    s = s sprintf(" %.1f,%.1f", c + 120 * cos(t - h * 0.50), c + 120 * sin(t - h * 0.50))
    s = s sprintf(" %.1f,%.1f", c + 120 * cos(t + h * 0.50), c + 120 * sin(t + h * 0.50))
    s = s sprintf(" %.1f,%.1f", c + 92 * cos(t + h * 0.95), c + 92 * sin(t + h * 0.95))
  }
  print "polygon" s }')
icon working \
  -fill '#4F74A0' -stroke "$navy" -strokewidth 10 -draw "$gear" \
  -stroke none -fill "$navy" -draw "circle 128,128 128,176" \
  -fill "$amber" -draw "circle 128,128 128,150"

# Ready (127): a green disc with a check mark.
icon ready \
  -fill "$green" -stroke '#2F7D5A' -strokewidth 10 -draw "circle 128,128 128,10" \
  -fill none -stroke "$light" -strokewidth 30 -draw "stroke-linejoin round stroke-linecap round polyline 72,132 112,172 186,90"

# --- Directory chooser ---------------------------------------------------------
# Drawn pixel by pixel without smoothing: the chooser takes pure white as
# transparent, so only the background is white and no edge fades into it.
white='#FFFFFF'
pixels() {
  local name=$1 size=$2; shift 2
  convert -size "$size" "xc:$white" +antialias -strokewidth 1 "$@" \
    -alpha off -type TrueColor "BMP3:$out/$name.bmp"
}

# Folders, 18 x 18.
folder_ink='#8A6414'
folder_back='#E3AE3C'
folder_front='#F6CD63'
folder_light='#FBE3A0'
pixels fclosed 18x18 \
  -fill "$folder_back" -stroke "$folder_ink" -draw "polygon 1,3 6,3 8,5 16,5 16,15 1,15" \
  -stroke none -fill "$folder_front" -draw "rectangle 2,7 15,14" \
  -fill "$folder_light" -draw "line 2,7 15,7" \
  -stroke "$folder_ink" -draw "line 1,6 16,6"
pixels fopened 18x18 \
  -fill "$folder_back" -stroke "$folder_ink" -draw "polygon 1,3 6,3 8,5 14,5 14,15 1,15" \
  -fill "$folder_front" -draw "polygon 4,9 17,9 14,15 1,15" \
  -stroke none -fill "$folder_light" -draw "line 5,10 15,10"

# Drives, 16 x 18: a drive case, and what marks the kind of drive.
case_fill='#B8C1CB'
case_dark='#5A6470'
# drive_case TOP: the arguments that draw a drive case 8 pixels high from row TOP
drive_case() {
  local y=$1
  case_args=(-fill "$case_fill" -stroke "$case_dark" -draw "roundrectangle 0,$y 15,$((y + 7)) 1,1"
             -stroke none -fill '#8C96A2' -draw "rectangle 2,$((y + 4)) 9,$((y + 4))"
             -fill '#E1E6EB' -draw "line 1,$((y + 1)) 14,$((y + 1))")
}
led='#3CC35A'
drive_case 6
pixels dr_hdd 16x18 "${case_args[@]}" -fill "$led" -draw "rectangle 12,10 13,11"
drive_case 3
pixels dr_net 16x18 "${case_args[@]}" -fill "$led" -draw "rectangle 12,7 13,8" \
  -stroke '#2F5E8E' -draw "line 7,11 7,14" -draw "line 1,15 14,15" -fill '#2F5E8E' -draw "rectangle 6,14 8,16"
pixels dr_rem 16x18 \
  -fill '#2C4F80' -stroke '#1B3150' -draw "polygon 2,3 12,3 13,4 13,15 2,15" \
  -stroke none -fill "$case_fill" -draw "rectangle 5,3 10,7" -fill '#2C4F80' -draw "rectangle 8,4 9,6" \
  -fill '#E8ECF0' -draw "rectangle 4,10 11,15" -fill '#9AA8B8' -draw "line 5,12 10,12" -draw "line 5,14 10,14"
pixels dr_cdr 16x18 \
  -fill '#C9CED6' -stroke '#6B7480' -draw "circle 7.5,9.5 7.5,2.5" \
  -stroke none -fill '#A9C4E8' -draw "polygon 8,4 12,5 13,8 10,8" -fill '#E9C7E2' -draw "polygon 3,11 6,11 7,14 4,13" \
  -fill '#EEF1F4' -stroke '#6B7480' -draw "circle 7.5,9.5 7.5,7.5"
pixels dr_ram 16x18 \
  -fill '#2E8B57' -stroke '#1D5C39' -draw "rectangle 0,5 15,12" \
  -stroke none -fill '#262A30' -draw "rectangle 2,7 4,9" -draw "rectangle 6,7 8,9" -draw "rectangle 10,7 12,9" \
  -fill '#D4A52A' -draw "rectangle 1,13 2,14" -draw "rectangle 4,13 5,14" -draw "rectangle 7,13 8,14" \
  -draw "rectangle 10,13 11,14" -draw "rectangle 13,13 14,14"
# glyph X Y COLOUR ROW...: the arguments that set the pixels marked # in
# the rows, from (X, Y) down
glyph() {
  local x=$1 y=$2 colour=$3 row i
  shift 3
  glyph_args=(-stroke none -fill "$colour")
  for row in "$@"; do
    for ((i = 0; i < ${#row}; i++)); do
      [ "${row:i:1}" = "#" ] && glyph_args+=(-draw "point $((x + i)),$y")
    done
    y=$((y + 1))
  done
  return 0
}
# Unknown and no root directory: a case under a "?" or a cross.
drive_case 9
glyph 5 0 '#2F6DB5' '.####.' '##..##' '....##' '...##.' '..##..' '..##..' '......' '..##..'
pixels dr_unk 16x18 "${case_args[@]}" "${glyph_args[@]}"
glyph 4 0 "$red" '##...##' '###.###' '.#####.' '..###..' '.#####.' '###.###' '##...##'
pixels dr_nrd 16x18 "${case_args[@]}" "${glyph_args[@]}"

# --- Machine selection ---------------------------------------------------------
# The node pictures, 16 colours with a fixed colour table: written directly.
python3 "$(dirname "$0")/netpics.py" "$out"

mkdir -p "$dest"
mv -f "$out"/* "$dest"/
