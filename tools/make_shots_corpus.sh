#!/usr/bin/env bash
# Builds the ground-truth movies of the shot detectors with ffmpeg (and mjpegtools).
#
#   tools/make_shots_corpus.sh [--force] [--full] OUTDIR
#
# Each movie is assembled from shots (lavfi sources, and pans and zooms over still pictures made
# by lavfi sources), joined by hard cuts and by dissolves (xfade, 10 to 40 frames) at known frame
# numbers, and encoded as MPEG-1 with and without B pictures: ten movies, quick to make, for the
# tests, and as MPEG-2 (ffmpeg progressive and interlaced, elementary and program streams, and
# mjpegtools' mpeg2enc when it is installed): five more. --full adds the larger sets of the
# benchmark: more content kinds (pans and zooms over plasma pictures, fast pans, noise,
# low-contrast shots, cuts between two framings of the same picture, flashes inside shots),
# dissolves of 6 to 50 frames, fades through black, all three
# GOP structures and both encoders (ffmpeg's mpeg1video and mjpegtools' mpeg2enc); its movies
# are split into a tuning set and a set kept aside for checking only.
# Beside each movie NAME.m1v|mpg|m2v|vob lies NAME.truth, one transition per line:
#   frames N        the movie's frame count
#   cut F           frame F is the first frame of a new shot
#   dissolve S E    frames S..E are the blended frames of a dissolve
#   fade S E        frames S..E fade out to black and in from it
# OUTDIR/manifest.txt lists the movies, one per line:
#   name gop bframes scene-change-I size format encoder set
# (set: tune or check; mpeg2 for the MPEG-2 re-encodes, made with and without --full). Cached: nothing is made again when the stamp records the same script,
# options and ffmpeg version.
set -euo pipefail

force=0 full=0
outdir=""
while (($#)); do
  case "$1" in
    --force) force=1 ;;
    --full) full=1 ;;
    -*) echo "make_shots_corpus: unknown option $1" >&2; exit 2 ;;
    *) outdir="$1" ;;
  esac
  shift
done
[[ -n "$outdir" ]] || { echo "usage: $0 [--force] [--full] OUTDIR" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "make_shots_corpus: ffmpeg is not installed" >&2; exit 1; }
if ((full)); then
  command -v mpeg2enc >/dev/null || { echo "make_shots_corpus: mpeg2enc (mjpegtools) is not installed" >&2; exit 1; }
  command -v convert >/dev/null || { echo "make_shots_corpus: convert (imagemagick) is not installed" >&2; exit 1; }
fi

export LC_ALL=C
script_path="$(readlink -f "${BASH_SOURCE[0]}")"
version="$({ cat "$script_path"; echo "full=$full"; ffmpeg -version | head -1; } | sha256sum | cut -d' ' -f1)"
mkdir -p "$outdir"
outdir="$(cd "$outdir" && pwd)"
exec 9>"$outdir/.lock"
flock 9
if ((!force)) && [[ -f "$outdir/stamp" && "$(cat "$outdir/stamp")" == "$version" ]]; then
  exit 0
fi
rm -f "$outdir/stamp"

FF=(ffmpeg -hide_banner -loglevel error -nostdin -y)
W=352 H=240 RATE=25 LEN=100
work="$outdir/work"
rm -rf "$work"
mkdir -p "$work"

# One still picture per lavfi source, larger than the frame, to pan or zoom over.
still() { # NAME SOURCE
  "${FF[@]}" -f lavfi -i "$2" -frames:v 1 "$work/$1.png"
}
# Shot clips of LEN frames, raw 4:2:0 in NUT, all at WxH and RATE.
clip() { # NAME FFMPEG-INPUT-ARGS... -- FILTER
  local name=$1
  shift
  local -a in=()
  while [[ "$1" != -- ]]; do in+=("$1"); shift; done
  shift
  "${FF[@]}" "${in[@]}" -vf "$1,scale=$W:$H,setsar=1,format=yuv420p,fps=$RATE" -frames:v $LEN \
    -c:v rawvideo -f nut "$work/$name.nut"
}

still mandel "mandelbrot=size=1400x1000:start_x=-0.743643887037151:start_y=0.13182590420533:start_scale=0.02:rate=1"
still carpet "sierpinski=size=1200x900:type=carpet:seed=7:rate=1"
still bars "testsrc=size=1280x960:rate=1"

clip testsrc2 -f lavfi -i "testsrc2=size=${W}x$H:rate=$RATE" -- "null"
clip mandelbrot -f lavfi -i "mandelbrot=size=${W}x$H:rate=$RATE:start_scale=2.5:end_scale=0.5:end_pts=40" -- "null"
clip smpte -f lavfi -i "smptebars=size=${W}x$H:rate=$RATE" -- "scroll=h=0.01:v=0.004"
clip life -f lavfi -i "life=size=${W}x$H:rate=$RATE:mold=10:ratio=0.35:seed=3:death_color=#203050:life_color=#f0c040:mold_color=#804020" -- "null"
clip cellauto -f lavfi -i "cellauto=size=${W}x$H:rate=$RATE:rule=30:random_fill_ratio=0.5:seed=5" -- "hue=h=200:s=2"
# Moving colour gradients (geq rather than the gradients source, whose pictures differ from run to
# run), with temporal noise of a fixed seed: the movies are the same bytes every time.
clip gradients -f lavfi -i "color=c=black:size=${W}x$H:rate=$RATE" -- \
  "geq=r='128+90*sin(X/53+T*1.3)':g='128+90*sin(Y/37-T*0.9)':b='128+90*cos((X+Y)/61+T*0.7)',noise=alls=8:allf=t:all_seed=8"
clip pan_mandel -loop 1 -framerate $RATE -i "$work/mandel.png" -- "crop=$W:$H:x='40+n*6':y='60+n*2.5'"
clip zoom_carpet -loop 1 -framerate $RATE -i "$work/carpet.png" -- \
  "zoompan=z='1+0.006*on':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=${W}x$H:fps=$RATE"
clip pan_bars -loop 1 -framerate $RATE -i "$work/bars.png" -- "crop=2*$W:2*$H:x='600-n*5':y='200+n*2'"

# Joins shots: PLAN is a list of "clip:length" and, between them, "cut", "dsv:D" (a dissolve of
# D frames) or "fade:D" (out to black and in from it over D frames).
# Writes WORK/NAME.nut and OUTDIR/NAME.truth.
join() { # NAME PLAN...
  local name=$1
  shift
  local -a inputs=()
  local graph="" cur="" len=0 i=0 trans="" truth=""
  for item in "$@"; do
    case "$item" in
      cut | dsv:* | fade:*) trans=$item ;;
      *)
        local src=${item%%:*} n=${item##*:}
        inputs+=(-i "$work/$src.nut")
        graph+="[$i:v]trim=end_frame=$n,setpts=PTS-STARTPTS,settb=1/$RATE[s$i];"
        if ((i == 0)); then
          cur="s0"
          len=$n
        elif [[ "$trans" == cut ]]; then
          graph+="[$cur][s$i]concat=n=2:v=1:a=0,settb=1/$RATE[j$i];"
          truth+="cut $len"$'\n'
          cur="j$i"
          len=$((len + n))
        else
          local d=${trans#*:} effect=fade kind=dissolve
          [[ "$trans" == fade:* ]] && effect=fadeblack kind=fade
          graph+="[$cur][s$i]xfade=transition=$effect:duration=$(awk "BEGIN{print $d/$RATE}"):offset=$(awk "BEGIN{print ($len-$d)/$RATE}"),settb=1/$RATE[j$i];"
          truth+="$kind $((len - d)) $((len - 1))"$'\n'
          cur="j$i"
          len=$((len + n - d))
        fi
        i=$((i + 1))
        ;;
    esac
  done
  "${FF[@]}" "${inputs[@]}" -filter_complex "${graph}[$cur]null[out]" -map "[out]" -frames:v $len \
    -c:v rawvideo -f nut "$work/$name.nut"
  printf 'frames %d\n%s' "$len" "$truth" >"$outdir/$name.truth"
}

# Encodes a joined movie.  encode NAME OUTFILE GOP BFRAMES SC(on|off) [SIZE] [FORMAT] [SET]
encode() {
  local name=$1 out=$2 gop=$3 bf=$4 sc=$5 size=${6:-${W}x$H} fmt=${7:-mpeg1video} set=${8:-tune}
  local -a scopt=()
  [[ "$sc" == off ]] && scopt=(-sc_threshold 1000000000)
  local -a audio=(-an) ain=() mux=()
  if [[ "$fmt" == mpeg ]]; then
    ain=(-f lavfi -i "sine=frequency=330:sample_rate=44100")
    audio=(-map 0:v -map 1:a -shortest -c:a mp2 -b:a 128k)
    mux=(-muxrate 4000000)
  fi
  "${FF[@]}" -i "$work/$name.nut" "${ain[@]}" -vf "scale=${size/x/:}" -c:v mpeg1video -pix_fmt yuv420p \
    -g "$gop" -bf "$bf" "${scopt[@]}" -b:v 1500k -maxrate 2500k -bufsize 2000k "${audio[@]}" \
    -fflags +bitexact "${mux[@]}" -f "$fmt" "$outdir/$out"
  cp "$outdir/$name.truth" "$outdir/$out.truth"
  echo "$out $gop $bf $sc $size $fmt ffmpeg $set" >>"$outdir/manifest.tmp"
}

# Encodes a joined movie as MPEG-2 (set mpeg2) with ffmpeg's mpeg2video, progressive or
# interlaced (field-based motion and DCT, top field first), as an elementary stream or a DVD
# program stream with mp2 sound.  encode_m2 NAME OUTFILE GOP BFRAMES progressive|interlaced m2v|vob
encode_m2() {
  local name=$1 out=$2 gop=$3 bf=$4 scan=$5 fmt=$6
  local -a inter=() audio=(-an) ain=()
  [[ "$scan" == interlaced ]] && inter=(-flags +ilme+ildct -top 1)
  if [[ "$fmt" == vob ]]; then
    ain=(-f lavfi -i "sine=frequency=330:sample_rate=48000")
    audio=(-map 0:v -map 1:a -shortest -c:a mp2 -b:a 128k)
  fi
  "${FF[@]}" -i "$work/$name.nut" "${ain[@]}" -c:v mpeg2video -pix_fmt yuv420p -g "$gop" -bf "$bf" \
    "${inter[@]}" -b:v 2000k -maxrate 4000k -bufsize 1835k "${audio[@]}" -fflags +bitexact \
    -f "$([[ $fmt == vob ]] && echo vob || echo mpeg2video)" "$outdir/$out"
  cp "$outdir/$name.truth" "$outdir/$out.truth"
  echo "$out $gop $bf on ${W}x$H $fmt ffmpeg mpeg2" >>"$outdir/manifest.tmp"
}

# Encodes a joined movie with mjpegtools' mpeg2enc (MPEG-1, fixed GOP, no scene-change I
# pictures).  encode_mjpeg NAME OUTFILE GOP BFRAMES SET
encode_mjpeg() {
  local name=$1 out=$2 gop=$3 bf=$4 set=$5
  "${FF[@]}" -i "$work/$name.nut" -f yuv4mpegpipe -pix_fmt yuv420p - |
    mpeg2enc -v 0 -f 0 -b 1500 -g "$gop" -G "$gop" -R "$bf" -o "$outdir/$out"
  cp "$outdir/$name.truth" "$outdir/$out.truth"
  echo "$out $gop $bf off ${W}x$H mpeg1video mpeg2enc $set" >>"$outdir/manifest.tmp"
}

join cuts testsrc2:60 cut pan_mandel:55 cut smpte:70 cut life:48 cut zoom_carpet:66 cut \
  mandelbrot:52 cut cellauto:61 cut pan_bars:58 cut gradients:64
join mixed mandelbrot:70 cut pan_bars:60 dsv:10 testsrc2:65 cut life:55 dsv:25 zoom_carpet:75 \
  cut smpte:50 dsv:40 pan_mandel:90 cut cellauto:60 dsv:18 gradients:70
join dissolves pan_mandel:80 dsv:12 smpte:70 dsv:20 life:75 dsv:30 testsrc2:80 cut \
  zoom_carpet:60 dsv:40 mandelbrot:90 dsv:15 pan_bars:70

rm -f "$outdir/manifest.tmp"
encode cuts cuts_b2_g12.m1v 12 2 on
encode cuts cuts_b2_g30_nosc.m1v 30 2 off
encode cuts cuts_b0_g15.m1v 15 0 on
encode mixed mixed_b2_g12.mpg 12 2 on "" mpeg
encode mixed mixed_b2_g30_nosc.m1v 30 2 off
encode mixed mixed_b0_g15_nosc.m1v 15 0 off
encode mixed mixed_b2_g12_360x270.m1v 12 2 on 360x270
encode dissolves dissolves_b2_g12.m1v 12 2 on
encode dissolves dissolves_b2_g30_nosc.m1v 30 2 off
encode dissolves dissolves_b0_g15.m1v 15 0 on
# MPEG-2 re-encodes: progressive and interlaced (the interlaced one at 352x240 codes 256 lines),
# and mpeg2enc's DVD format (-f 8: interlaced frame pictures, field and frame DCT) at 352x288.
encode_m2 mixed mixed_m2_b2_g12.m2v 12 2 progressive m2v
encode_m2 mixed mixed_m2_ilme_b2_g15.vob 15 2 interlaced vob
encode_m2 cuts cuts_m2_ilme_b0_g12.m2v 12 0 interlaced m2v
encode_m2 dissolves dissolves_m2_b2_g15.m2v 15 2 progressive m2v
if command -v mpeg2enc >/dev/null; then
  "${FF[@]}" -i "$work/mixed.nut" -vf scale=352:288 -f yuv4mpegpipe -pix_fmt yuv420p - |
    mpeg2enc -v 0 -f 8 -b 3000 -g 15 -G 15 -o "$outdir/mixed_m2_mjpeg.m2v"
  cp "$outdir/mixed.truth" "$outdir/mixed_m2_mjpeg.m2v.truth"
  echo "mixed_m2_mjpeg.m2v 15 2 off 352x288 m2v mpeg2enc mpeg2" >>"$outdir/manifest.tmp"
fi
if ((full)); then
  # Plasma pictures (imagemagick) to pan and zoom over: two framings of one picture make cuts
  # between similar shots; a low-contrast version makes cuts that change little.
  for seed in 11 12 13; do convert -size 1100x900 -seed $seed plasma:fractal -blur 0x2 "$work/plasma$seed.png"; done
  clip plasma_a -loop 1 -framerate $RATE -i "$work/plasma11.png" -- "crop=$W:$H:x='100+n*3':y='80+n'"
  clip plasma_a2 -loop 1 -framerate $RATE -i "$work/plasma11.png" -- "crop=$W:$H:x='420+n*3':y='300+n'"
  clip plasma_fast -loop 1 -framerate $RATE -i "$work/plasma12.png" -- "crop=$W:$H:x='20+n*7':y='500-n*2'"
  clip plasma_zoom -loop 1 -framerate $RATE -i "$work/plasma13.png" -- \
    "zoompan=z='1+0.01*on':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=${W}x$H:fps=$RATE"
  clip plasma_noise -loop 1 -framerate $RATE -i "$work/plasma12.png" -- "crop=$W:$H:x='300-n':y='100',noise=alls=30:allf=t:all_seed=30"
  clip low_a -loop 1 -framerate $RATE -i "$work/plasma13.png" -- "crop=$W:$H:x='50+n':y='50',eq=contrast=0.3"
  clip low_b -loop 1 -framerate $RATE -i "$work/plasma12.png" -- "crop=$W:$H:x='600':y='400+n',eq=contrast=0.3"
  clip flash_bars -f lavfi -i "smptehdbars=size=${W}x$H:rate=$RATE" -- \
    "scroll=h=0.004,eq=brightness=0.45:enable='between(n,30,31)+between(n,62,62)'"
  clip flash_plasma -loop 1 -framerate $RATE -i "$work/plasma11.png" -- \
    "crop=$W:$H:x='700-n*2':y='500',eq=brightness=0.5:enable='between(n,25,26)+between(n,55,57)'"
  clip rgb -f lavfi -i "rgbtestsrc=size=${W}x$H:rate=$RATE" -- "scroll=v=0.01"

  # Tuning set.
  join tune1 plasma_a:70 cut plasma_a2:60 fade:20 mandelbrot:60 dsv:6 plasma_zoom:75 cut flash_bars:80 \
    dsv:50 testsrc2:90 cut low_a:60 cut low_b:60 dsv:8 life:60 cut plasma_fast:70
  join tune2 flash_plasma:80 dsv:30 plasma_noise:70 cut pan_bars:60 fade:12 rgb:70 dsv:14 zoom_carpet:80 \
    cut cellauto:55 dsv:22 plasma_a:75 cut gradients:60 dsv:45 smpte:90
  # Kept aside for checking.
  join check1 plasma_zoom:70 dsv:16 pan_bars:60 cut plasma_a2:60 cut plasma_a:55 fade:16 testsrc2:70 \
    dsv:40 flash_plasma:80 cut life:60 dsv:7 gradients:70 cut low_b:60 cut low_a:60
  join check2 smpte:60 cut plasma_fast:70 dsv:10 flash_bars:80 dsv:26 mandelbrot:75 fade:24 plasma_noise:70 \
    cut zoom_carpet:60 dsv:35 rgb:70 cut cellauto:60 dsv:12 pan_mandel:70
  join check3 pan_mandel:70 cut plasma_a:60 dsv:48 plasma_zoom:90 cut low_a:60 dsv:20 testsrc2:70 \
    fade:10 flash_bars:80 cut plasma_fast:60 dsv:6 life:60 cut plasma_a2:60
  for j in tune1 tune2 check1 check2 check3; do
    set=tune
    [[ $j == check* ]] && set=check
    encode $j ${j}_b2_g12.m1v 12 2 on "" mpeg1video $set
    encode $j ${j}_b0_g15_nosc.m1v 15 0 off "" mpeg1video $set
    encode_mjpeg $j ${j}_b2_g30_mjpeg.m1v 30 2 $set
    encode_mjpeg $j ${j}_b0_g15_mjpeg.m1v 15 0 $set
  done
fi

{
  echo "# name gop bframes scene-change-I size format encoder set; NAME.truth beside each movie"
  cat "$outdir/manifest.tmp"
} >"$outdir/manifest.txt"
rm -f "$outdir/manifest.tmp" "$outdir"/{cuts,mixed,dissolves,tune1,tune2,check1,check2,check3}.truth
rm -rf "$work"
echo "$version" >"$outdir/stamp"
