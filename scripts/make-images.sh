#!/usr/bin/env bash
# shellcheck disable=SC2317 # the drawing functions are started through run()
# Draws the site's images into assets/images. The images are committed: run this
# after changing a picture here, not at build time. Output is byte-for-byte
# reproducible (no metadata, one thread per process, no dithering).
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's ImageMagick 6; another build may come first on PATH.
convert=/usr/bin/convert
fonts=/usr/share/fonts/truetype/dejavu # Debian package fonts-dejavu-core
sans_bold=$fonts/DejaVuSans-Bold.ttf
sans=$fonts/DejaVuSans.ttf
condensed_bold=$fonts/DejaVuSansCondensed-Bold.ttf
for font in "$sans_bold" "$sans" "$condensed_bold"; do
  [ -f "$font" ] || { echo "missing font $font (apt-get install fonts-dejavu-core)" >&2; exit 1; }
done
[ -x "$convert" ] || { echo "missing $convert (apt-get install imagemagick)" >&2; exit 1; }

out=assets/images
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Many small images run side by side: threads inside one would only contend,
# and the output must not depend on the machine's core count.
export MAGICK_THREAD_LIMIT=1

# Site palette, plus the accents the icons share.
face='#ECE9D8'       # button bar grey
bar='#0080C0'        # title bars
blue='#0080C0'
blue_dark='#005A8C'
blue_light='#59C5FF'
blue_pale='#ECF9FF'
green='#3AA65A'
green_dark='#23753B'
red='#D8362E'
red_dark='#8E1B17'
gold='#EDB62F'
gold_dark='#936A0C'
steel='#7C848E'
steel_dark='#4F565E'
ink='#1E1E1E'        # captions
line_grey='#8C8C8C'
paper='#FFFFFF'

# Raised bevel: light top-left edge, two-step shadow bottom-right.
raised_border() { # width height
  local r=$(($1 - 1)) b=$(($2 - 1))
  echo "stroke none fill #FFFFFF rectangle 0,0 $((r - 1)),0 rectangle 0,0 0,$((b - 1))
        fill #716F64 rectangle 0,$b $r,$b rectangle $r,0 $r,$b
        fill #ACA899 rectangle 1,$((b - 1)) $((r - 1)),$((b - 1)) rectangle $((r - 1)),1 $((r - 1)),$((b - 1))"
}

# Disabled buttons lie flat: one even hairline all round.
flat_border() { # width height
  echo "stroke none fill none stroke #ACA899 stroke-width 1 rectangle 0,0 $(($1 - 1)),$(($2 - 1))"
}

# Icons for the 80x60 frame buttons: drawn in a 32x32 box whose centre is 15.5,15.5.
frame_icon() {
  case $1 in
  cadastro) # an identity card with its holder
    echo "stroke $blue_dark stroke-width 1 fill $blue_pale roundrectangle 1,5 30,26 3,3
          stroke none fill $blue rectangle 2,6 29,9
          fill $blue circle 9,14.5 9,11.3
          path 'M 3.5,25 L 3.5,23.5 A 5.5,4.5 0 0 1 14.5,23.5 L 14.5,25 Z'
          fill $line_grey rectangle 17,13 27,14 rectangle 17,17 27,18 rectangle 17,21 24,22" ;;
  produtos) # a monitor
    echo "stroke #23272D stroke-width 1 fill #3A3F47 roundrectangle 2,3 29,22 2,2
          stroke none fill $blue_light rectangle 4,5 27,20
          fill #A6E0FF polygon 4,5 17,5 4,15
          fill #6A6F78 polygon 13,23 18,23 19,26 12,26
          stroke #2F343B fill #4A4F58 roundrectangle 8,26 23,29 1,1" ;;
  declaracao) # a signed document with an approval seal
    echo "stroke #4A4A4A stroke-width 1 fill $paper polygon 2,1 16,1 22,7 22,30 2,30
          fill #D9D9D9 polygon 16,1 16,7 22,7
          stroke none fill $line_grey rectangle 5,10 18,11 rectangle 5,14 18,15 rectangle 5,18 12,19
          stroke $green_dark fill $green circle 22.5,24 22.5,17.5
          stroke $paper stroke-width 2 fill none stroke-linecap round stroke-linejoin round
          polyline 19.5,24 21.8,26.5 25.8,21.5" ;;
  usuarios) # two people, one behind the other
    echo "stroke $blue stroke-width 1 fill $blue_light circle 21,7.5 21,3
          path 'M 13,29 L 13,22 A 8,7 0 0 1 29,22 L 29,29 Z'
          stroke $blue_dark fill $blue circle 11.5,11 11.5,6
          path 'M 2.5,29 L 2.5,26 A 9,7.5 0 0 1 20.5,26 L 20.5,29 Z'" ;;
  grupos) # a key, what a group grants; drawn level, then turned to fill the box
    echo "translate 15.5,15.5 rotate -45 scale 0.86,0.86 translate -15.5,-15.5
          stroke $gold_dark stroke-width 1.2 fill $gold
          polygon 9,12.8 34,12.8 34,22 30.5,22 30.5,18.2 28.5,18.2 28.5,21 25,21 25,18.2 9,18.2
          fill-rule evenodd path 'M -4,15.5 A 8.5,8.5 0 1 0 13,15.5 A 8.5,8.5 0 1 0 -4,15.5 Z
                                 M 0.8,15.5 A 3.2,3.2 0 1 0 7.2,15.5 A 3.2,3.2 0 1 0 0.8,15.5 Z'" ;;
  auditoria) # a list of entries under a magnifying glass
    echo "stroke #4A4A4A stroke-width 1 fill $paper rectangle 2,2 21,28
          stroke none fill $line_grey rectangle 5,6 18,7 rectangle 5,10 18,11 rectangle 5,14 14,15 rectangle 5,18 12,19
          stroke $steel_dark stroke-width 3 stroke-linecap round line 24.5,23.5 29.5,28.5
          stroke $blue_dark stroke-width 2 fill $blue_pale circle 19.5,18.5 19.5,12.5" ;;
  senha) # a padlock
    echo "stroke $steel_dark stroke-width 4 fill none path 'M 9.5,15 L 9.5,10 A 6,6 0 0 1 21.5,10 L 21.5,15'
          stroke $steel stroke-width 2 path 'M 9.5,15 L 9.5,10 A 6,6 0 0 1 21.5,10 L 21.5,15'
          stroke $gold_dark stroke-width 1 fill $gold roundrectangle 5,14 26,30 2.5,2.5
          stroke none fill #4A3608 circle 15.5,20.5 15.5,18.3 polygon 14.3,21 16.7,21 17.3,26 13.7,26" ;;
  sobre) # information
    echo "stroke $blue_dark stroke-width 1 fill $blue circle 15.5,15.5 15.5,2.5
          stroke none fill $paper circle 15.5,8.8 15.5,6.6
          roundrectangle 13.5,12.5 17.5,23.5 1,1 rectangle 12,22 19,24" ;;
  sair) # an open door with a way out
    echo "stroke #4A4A4A stroke-width 1 fill #2F3A45 rectangle 2,2 16,29
          stroke $blue_dark fill $blue polygon 2,2 10,5 10,31 2,29
          stroke none fill $gold circle 8,17 8,16
          stroke $red_dark fill $red polygon 13,13.5 21,13.5 21,8.5 28.5,16 21,23.5 21,18.5 13,18.5" ;;
  *) echo "unknown icon $1" >&2; return 1 ;;
  esac
}

# Icons for the 45x40 navigator buttons: drawn in a 21x21 box whose centre is 10,10.
navigator_icon() {
  local arrow="stroke $blue_dark stroke-width 1 fill $blue"
  case $1 in
  primeiro) echo "$arrow rectangle 3,3 6,17 polygon 17,3 8,10 17,17" ;;
  anterior) echo "$arrow polygon 14.5,3 5.5,10 14.5,17" ;;
  proximo) echo "$arrow polygon 5.5,3 14.5,10 5.5,17" ;;
  ultimo) echo "$arrow polygon 3,3 12,10 3,17 rectangle 14,3 17,17" ;;
  novo)
    echo "stroke $green_dark stroke-width 1 fill $green
          polygon 8,2 12,2 12,8 18,8 18,12 12,12 12,18 8,18 8,12 2,12 2,8 8,8" ;;
  excluir) echo "stroke $red_dark stroke-width 1 fill $red rectangle 2,8 18,12" ;;
  editar) # a pencil writing towards the bottom left
    echo "stroke $gold_dark stroke-width 1 fill $gold polygon 4.7,11.7 13.2,3.2 16.8,6.8 8.3,15.3
          stroke #8A6A3A fill #F3D9A4 polygon 2.5,17.5 4.7,11.7 8.3,15.3
          stroke none fill #333333 polygon 2.5,17.5 3.4,15.1 4.9,16.6
          stroke $steel_dark fill #B4BAC2 polygon 13.2,3.2 14.5,1.9 18.1,5.5 16.8,6.8" ;;
  salvar) echo "stroke $green_dark stroke-width 1 fill $green polygon 2,10 5,7 8.5,10.5 15.5,3 18.5,6 8.5,16.5" ;;
  cancelar)
    echo "stroke $red_dark stroke-width 1 fill $red
          polygon 3,6 6,3 10,7 14,3 17,6 13,10 17,14 14,17 10,13 6,17 3,14 7,10" ;;
  *) echo "unknown icon $1" >&2; return 1 ;;
  esac
}

save_gif() { # convert arguments... output: no metadata, no dither noise
  "$convert" "${@:1:$#-1}" +dither -strip "${@: -1}"
}

# Icon and caption on a transparent layer, so a disabled state can grey it alone.
frame_button() { # name caption
  local layer=$work/frame-$1.png icon
  icon=$(frame_icon "$1")
  "$convert" -size 80x60 xc:none -draw "translate 24,3 $icon" \
    -font "$sans_bold" -pointsize 10 -fill "$ink" -gravity North -annotate +0+42 "$2" "$layer"
  save_gif -size 80x60 xc:"$face" -draw "$(raised_border 80 60)" "$layer" -composite "$out/b$1.gif"
}

navigator_button() { # name caption
  local layer=$work/nav-$1.png icon
  icon=$(navigator_icon "$1")
  "$convert" -size 45x40 xc:none -draw "translate 12,3 $icon" \
    -font "$condensed_bold" -pointsize 9 -kerning -0.3 -fill "$ink" -gravity North -annotate +0+26 "$2" "$layer"
  save_gif -size 45x40 xc:"$face" -draw "$(raised_border 45 40)" "$layer" -composite "$out/${1}on.gif"
  # Disabled: the same drawing in pale greys, on a flat face.
  save_gif -size 45x40 xc:"$face" -draw "$(flat_border 45 40)" \
    \( "$layer" -colorspace Gray -colorspace sRGB -channel RGB +level 48%,90% +channel \) \
    -composite "$out/${1}off.gif"
}

tavo_logo() { # the society's emblem: a care cross carrying a heartbeat, in a ring
  save_gif -size 120x86 xc:white \
    -draw "stroke $blue stroke-width 2.5 fill none circle 59.5,21 59.5,2.5
           stroke none fill $blue
           polygon 54.5,8 64.5,8 64.5,16 72.5,16 72.5,26 64.5,26 64.5,34 54.5,34 54.5,26 46.5,26 46.5,16 54.5,16
           stroke white stroke-width 1.6 fill none stroke-linejoin round
           polyline 46.5,21 53,21 55.5,15.5 58.5,27.5 61.5,12.5 64,21 72.5,21" \
    -fill "$blue" -gravity North \
    -font "$sans_bold" -pointsize 24 -kerning 1.5 -annotate +0+41 'TAVO' \
    -font "$sans" -pointsize 11 -kerning 0.5 -annotate +0+68 'Tavorium' \
    "$out/tavo.gif"
}

kem_logo() { # the council's seal: dotted green rim around a dark red centre
  local dots
  dots=$(awk 'BEGIN { for (i = 0; i < 20; i++) { a = i * 3.14159265 / 10;
    x = 33.5 + 29.5 * cos(a); y = 33.5 + 29.5 * sin(a);
    printf "circle %.2f,%.2f %.2f,%.2f ", x, y, x + 1.1, y } }')
  "$convert" -size 68x68 xc:white \
    -draw "stroke #145232 stroke-width 1 fill #1F7A4A circle 33.5,33.5 33.5,0.8
           stroke none fill #E8F5EC $dots
           stroke white stroke-width 1.5 fill #8E1B1F circle 33.5,33.5 33.5,8.5
           stroke none fill white polygon 32,13.5 35,13.5 35,16.5 38,16.5 38,19.5 35,19.5 35,22.5 32,22.5 32,19.5 29,19.5 29,16.5 32,16.5
           rectangle 24,46 43,47" \
    -fill white -font "$sans_bold" -pointsize 15 -gravity North -annotate +0+25 'KEM' \
    -strip -sampling-factor 1x1 -quality 95 "$out/kem.jpg"
}

title_bar_marks() { # white marks in a white-rimmed darker disc, on the blue title bar
  local disc="stroke white stroke-width 1 fill $blue_dark"
  save_gif -size 16x14 xc:"$bar" -draw "$disc circle 7.5,6.5 7.5,0.5" \
    -fill white -font "$sans_bold" -pointsize 11 -gravity Center -annotate +0+0 '?' "$out/ajuda.gif"
  save_gif -size 16x17 xc:"$bar" -draw "$disc circle 7.5,8 7.5,1.5
    stroke white stroke-width 1.8 stroke-linecap round line 5,5.5 10,10.5 line 10,5.5 5,10.5" "$out/fechar.gif"
}

pids=()
run() { "$@" & pids+=($!); }

run tavo_logo
run kem_logo
run title_bar_marks
run frame_button cadastro 'Cadastro'
run frame_button produtos 'Produtos'
run frame_button declaracao 'Declaração'
run frame_button usuarios 'Usuários'
run frame_button grupos 'Grupos'
run frame_button senha 'Senha'
run frame_button sobre 'Sobre'
run frame_button auditoria 'Auditoria'
run frame_button sair 'Sair'
run navigator_button primeiro 'Primeiro'
run navigator_button anterior 'Anterior'
run navigator_button proximo 'Próximo'
run navigator_button ultimo 'Último'
run navigator_button novo 'Novo'
run navigator_button excluir 'Excluir'
run navigator_button editar 'Editar'
run navigator_button salvar 'Salvar'
run navigator_button cancelar 'Cancelar'

failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
