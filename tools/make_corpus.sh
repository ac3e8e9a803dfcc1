#!/usr/bin/env bash
# Builds the MPEG-1 and MPEG-2 test corpus with ffmpeg and mjpegtools, plus reference data.
# Transport streams (ffmpeg's mpegts muxer) go to OUTDIR/ts/ with OUTDIR/ts/manifest.txt.
#
#   tools/make_corpus.sh [--long | --long-only] [--force] [--field-streams TOOL] OUTDIR
#
# The regular corpus (two dozen small files, well under a minute to make) goes to OUTDIR.
# --long also makes the ten-minute 352x240 system stream (about 100 MB) used by the benchmarks,
# in OUTDIR/long/; --long-only makes just that one (CINELLE_CORPUS_LONG=1 acts like --long).
# Each part is cached: it is skipped when its stamp records the same script and tool versions.
# --force rebuilds regardless. --field-streams names the test generator make_field_stream (built
# with the tests, tests/decoder/FieldStreamWriter.h): it adds the MPEG-2 field-picture streams,
# which no encoder here writes, to OUTDIR/mpeg2/.
#
# Beside each file NAME that holds video:
#   NAME.ffprobe.json     ffprobe's view of the first video stream and of every decoded frame, in
#                         display order (key_frame, pkt_pos, pict_type, coded_picture_number, size)
#   NAME.frames.tsv       the same frames as tab-separated text, one per line in display order:
#                         display_number key_frame pkt_pos pict_type coded_picture_number width height
#   NAME.startcodes.tsv   every sequence (b3), GOP (b8), picture (00) and sequence-end (b7) start
#                         code of the video stream in stream order, found by
#                         tools/corpus/startcodes.awk: "offset code packet detail", where offset is
#                         the file offset of the code byte (the byte after 00 00 01), packet the
#                         file offset of the system-stream packet carrying it ("-" for video-only
#                         files), detail the header fields (size and rate, closed GOP flag,
#                         temporal reference and picture type). Not made for the long stream.
# and OUTDIR/manifest.txt (OUTDIR/long/manifest.txt for the long stream), one line per file; its
# comment lines describe the columns.
#
# MPEG-2 streams (elementary streams and program streams, a few seconds each) go to
# OUTDIR/mpeg2/ with a manifest of their own, OUTDIR/mpeg2/manifest.txt, and beside each file:
#   NAME.probe            ffprobe's view of its video stream, one key=value a line (width, height,
#                         profile, level, field_order, pix_fmt, display_aspect_ratio, r_frame_rate,
#                         nb_read_frames as counted with -count_frames)
#   NAME.video.m2v        program streams only: the video elementary stream as ffmpeg's
#                         demultiplexer gives it (-map 0:v -c copy -f mpeg2video)
#   NAME.coverage         field-picture streams only: how often each case of the syntax occurs,
#                         "count<TAB>case" a line, as make_field_stream counted them; NAME.args its
#                         options, which make the same stream again
#
# ffprobe's pkt_pos is the file offset of the packet that holds the start of the frame's data:
# for a video-only file the first start code of the frame (the sequence header in front of an
# I picture when there is one, else the picture start code); for a system stream the packet
# (or the pack in front of it) holding that start code.
set -euo pipefail

usage() {
  echo "usage: $0 [--long | --long-only] [--force] [--field-streams TOOL] OUTDIR" >&2
  exit 2
}

want_regular=1
want_long=0
force=0
field_tool=""
outdir=""
[[ "${CINELLE_CORPUS_LONG:-}" == 1 ]] && want_long=1
while (($#)); do
  case "$1" in
    --long) want_long=1 ;;
    --long-only) want_long=1 want_regular=0 ;;
    --force) force=1 ;;
    --field-streams) [[ $# -ge 2 ]] || usage; field_tool="$2"; shift ;;
    -h | --help) usage ;;
    -*) echo "make_corpus: unknown option $1" >&2; usage ;;
    *) [[ -z "$outdir" ]] || usage; outdir="$1" ;;
  esac
  shift
done
[[ -n "$outdir" ]] || usage
if [[ -n "$field_tool" && ! -x "$field_tool" ]]; then
  echo "make_corpus: $field_tool is not an executable" >&2
  exit 1
fi

for tool in ffmpeg ffprobe mpeg2enc mplex flock grep od awk; do
  command -v "$tool" >/dev/null || { echo "make_corpus: $tool is not installed" >&2; exit 1; }
done

export LC_ALL=C
script_path="$(readlink -f "${BASH_SOURCE[0]}")"
helper_dir="$(dirname "$script_path")/corpus"
version="$(
  {
    cat "$script_path" "$helper_dir"/*
    # The field-picture streams change with their generator's sources.
    if [[ -n "$field_tool" ]]; then
      cat "$(dirname "$script_path")"/../tests/decoder/{FieldStreamWriter,FieldPixels}.{h,cpp} \
        "$(dirname "$script_path")"/../tests/decoder/make_field_stream.cpp
    fi
    ffmpeg -version | head -1
    mpeg2enc --version 2>&1 | head -1 || true
  } | sha256sum | cut -d' ' -f1
)"

mkdir -p "$outdir"
outdir="$(cd "$outdir" && pwd)"
# One maker at a time per folder: parallel test runs may share a corpus.
exec 9>"$outdir/.lock"
flock 9

FF=(ffmpeg -hide_banner -loglevel error -nostdin -y)
BITEXACT=(-fflags +bitexact)
NTSC=30000/1001
PAL=25

# ---------------------------------------------------------------------------------------------
# Sources: lavfi video with motion (so P and B prediction has work to do) and sine audio.
src_video() { # KIND WxH RATE SECONDS
  local kind=$1 size=$2 rate=$3 dur=$4
  case "$kind" in
    testsrc2) echo "testsrc2=size=$size:rate=$rate:duration=$dur" ;;
    mandelbrot) echo "mandelbrot=size=$size:rate=$rate,trim=duration=$dur" ;;
    smptebars) echo "smptebars=size=$size:rate=$rate:duration=$dur,scroll=h=0.013:v=0.007" ;;
    *) echo "make_corpus: unknown source $kind" >&2; return 1 ;;
  esac
}
src_audio() { # SECONDS FREQUENCY
  echo "sine=frequency=$2:sample_rate=44100:duration=$1"
}

# Quantiser matrices in raster order; the intra DC entry is 8 as MPEG-1 requires.
matrix() { # intra1 | inter1 | intra2 | inter2
  local r c v out=""
  for r in 0 1 2 3 4 5 6 7; do
    for c in 0 1 2 3 4 5 6 7; do
      case "$1" in
        intra1) v=$((8 + 3 * (r + c) + (r * c) / 3)) ;;
        inter1) v=$((16 + 2 * (r + c))) ;;
        intra2) v=$((r + c == 0 ? 8 : 12 + (r + c))) ;;
        inter2) v=$((22 - (r + c) / 2)) ;;
      esac
      out+="${out:+,}$v"
    done
  done
  echo "$out"
}

# ffmpeg's MPEG-1 encoder; a system stream ("mpeg") also gets MP2 audio, "mpeg1video" is
# video-only.  encode FORMAT OUT SOURCE WxH RATE SECONDS GOP BFRAMES [more video options...]
encode() {
  local fmt=$1 out=$2 src=$3 size=$4 rate=$5 dur=$6 gop=$7 bf=$8
  shift 8
  local -a in=(-f lavfi -i "$(src_video "$src" "$size" "$rate" "$dur")") audio=(-an)
  if [[ "$fmt" == mpeg ]]; then
    in+=(-f lavfi -i "$(src_audio "$dur" 440)")
    audio=(-c:a mp2 -b:a 128k)
  fi
  "${FF[@]}" "${in[@]}" -c:v mpeg1video -pix_fmt yuv420p -g "$gop" -bf "$bf" \
    -sc_threshold 1000000000 -b:v 1150k "$@" "${audio[@]}" "${BITEXACT[@]}" -f "$fmt" "$out"
}

# Frames of a lavfi source as YUV4MPEG2, for mpeg2enc.
y4m() { # SOURCE WxH RATE SECONDS
  "${FF[@]}" -f lavfi -i "$(src_video "$@")" -pix_fmt yuv420p -f yuv4mpegpipe -
}

# Deterministic bytes without any zero byte, so that they never form a start code.
nonzero_bytes() { # COUNT SEED OUT
  "${FF[@]}" -f lavfi -i "anoisesrc=duration=2:color=white:amplitude=1:seed=$2:sample_rate=48000" \
    -ac 1 -f u8 -c:a pcm_u8 "$3.raw"
  tr -d '\000' <"$3.raw" >"$3.nz"
  head -c "$1" "$3.nz" >"$3"
  rm -f "$3.raw" "$3.nz"
}

# ---------------------------------------------------------------------------------------------
# Reference data.

scan_startcodes() { # FILE SYSTEM(0|1)
  od -An -v -tu1 -w64 "$1" | awk -v sys="$2" -f "$helper_dir/startcodes.awk"
}

# Sequence, GOP and picture start codes of a video elementary stream: prints "SEQ GOP PIC".
count_codes() {
  local code n out=""
  for code in b3 b8 00; do
    n=$({ grep -obUaP "\\x00\\x00\\x01\\x$code" "$1" || true; } | wc -l)
    out+="${out:+ }$n"
  done
  echo "$out"
}

write_ffprobe() { # FILE
  local f=$1
  ffprobe -v error -select_streams v:0 -of json \
    -show_entries "stream=codec_name,width,height,r_frame_rate,avg_frame_rate:frame=key_frame,pkt_pos,pict_type,coded_picture_number,width,height" \
    "$f" >"$f.ffprobe.json" 2>/dev/null || true
  { ffprobe -v error -select_streams v:0 -of csv=p=1:nk=0 \
    -show_entries frame=key_frame,pkt_pos,pict_type,coded_picture_number,width,height "$f" \
    2>/dev/null || true; } | awk -F, '
      $1 == "frame" {
        delete v
        for (i = 2; i <= NF; i++) {
          k = index($i, "=")
          if (k) v[substr($i, 1, k - 1)] = substr($i, k + 1)
        }
        printf "%d\t%s\t%s\t%s\t%s\t%s\t%s\n", n++, v["key_frame"], v["pkt_pos"], v["pict_type"],
          v["coded_picture_number"], v["width"], v["height"]
      }' >"$f.frames.tsv"
}

MANIFEST_COLUMNS="name kind width height coded_width coded_height frame_rate frames pictures gops gop_len seqhdrs seqs iframes pframes bframes flags check"

write_manifest_header() { # FILE
  cat >"$1" <<EOF
# Cinelle Pro test corpus, made by tools/make_corpus.sh (version $version).
# One line per file, whitespace separated; "-" where a column does not apply.
#   name          file name in this folder; reference files beside it: NAME.ffprobe.json,
#                 NAME.frames.tsv, NAME.startcodes.tsv (see the head of make_corpus.sh)
#   kind          system | video | audio (system stream without video) | none (not MPEG)
#   width height  picture size of the first frame as ffprobe decodes it
#   coded_width coded_height   the same rounded up to multiples of 16
#   frame_rate    of the first sequence header, as ffprobe gives it (e.g. 30000/1001)
#   frames        video frames ffprobe decodes (it may drop some of a damaged stream, and one
#                 at a change of picture size)
#   pictures      picture start codes in the video stream
#   gops gop_len  GOP headers in the video stream; most pictures in one GOP
#   seqhdrs       sequence headers in the video stream, repeats included
#   seqs          sequence headers that differ from the one before (unchanged repeats left out)
#   iframes pframes bframes    pictures by coding type, from the picture headers
#   flags         comma list, "-" for none: open-gop (some GOP not closed), closed-gop (every
#                 GOP closed), bframes, not16 (size not a multiple of 16), seq-once (one
#                 sequence header for many GOPs), qmatrix, seqchange, junk, truncated,
#                 mjpegtools, vcd, copy, text, empty, long, idx344 (one sequence, 300 frames
#                 in 25 GOPs: its index file is 344 bytes)
#   check         what differs between the sequence headers: none | size | rate | bitrate
# Read the columns by the names of the last header line: more may be added at the end.
# $MANIFEST_COLUMNS
EOF
}

# Writes the reference data of one file and appends its manifest line.
add_entry() { # MANIFEST DIR NAME KIND SEQS CHECK FLAGS
  local manifest=$1 dir=$2 name=$3 kind=$4 seqs=$5 check=$6 flags=$7
  local f="$dir/$name"
  local w=- h=- cw=- ch=- rate=- frames=0 pics=0 gops=0 gop_len=0 seqhdrs=0 ni=0 np=0 nb=0
  if [[ "$kind" == system || "$kind" == video ]]; then
    write_ffprobe "$f"
    frames=$(wc -l <"$f.frames.tsv")
    json_field() { sed -n "s/^ *\"$1\": \"*\([^\",]*\)\"*,*\$/\1/p" "$f.ffprobe.json" | head -1; }
    rate=$(json_field r_frame_rate)
    # The first decoded frame's size, rather than the stream's (which may be a later one).
    if ((frames > 0)); then
      read -r _ _ _ _ _ w h < <(head -1 "$f.frames.tsv")
    else
      w=$(json_field width) h=$(json_field height)
    fi
    cw=$(((w + 15) / 16 * 16))
    ch=$(((h + 15) / 16 * 16))
    local sys=0 nclosed=0 es="$f"
    [[ "$kind" == system ]] && sys=1
    if ((sys)); then
      es="$(mktemp "$dir/.es.XXXXXX")"
      "${FF[@]}" -i "$f" -map 0:v:0 -c copy -f mpeg1video "$es" 2>/dev/null || true
    fi
    if [[ ",$flags," == *,long,* ]]; then
      # Too big for the byte-wise scan: counts from the demultiplexed stream and ffprobe.
      read -r seqhdrs gops pics < <(count_codes "$es")
      read -r ni np nb < <(awk -F'\t' '{ t[$4]++ } END { print t["I"] + 0, t["P"] + 0, t["B"] + 0 }' \
        "$f.frames.tsv")
      gop_len=-
    else
      scan_startcodes "$f" $sys >"$f.startcodes.tsv"
      read -r seqhdrs gops pics ni np nb gop_len nclosed < <(awk -F'\t' '
        $2 == "b3" { s++ }
        $2 == "b8" { g++; if ($4 ~ /closed=1/) c++; if (cur > len) len = cur; cur = 0 }
        $2 == "00" { p++; cur++; if ($4 ~ /type=I/) i++; if ($4 ~ /type=P/) pp++; if ($4 ~ /type=B/) bb++ }
        END { if (cur > len) len = cur; print s + 0, g + 0, p + 0, i + 0, pp + 0, bb + 0, len + 0, c + 0 }
      ' "$f.startcodes.tsv")
      # Cross-check with ffmpeg's own demultiplexer.
      if [[ "$(count_codes "$es")" != "$seqhdrs $gops $pics" ]]; then
        echo "make_corpus: note: $name: start codes $seqhdrs $gops $pics, ffmpeg's" \
          "demultiplexer finds $(count_codes "$es")" >&2
      fi
    fi
    [[ "$es" == "$f" ]] || rm -f "$es"
    local auto=""
    if ((gops > 0)) && [[ "$gop_len" != - ]]; then
      if ((nclosed == gops)); then auto+=",closed-gop"; else auto+=",open-gop"; fi
    fi
    ((nb > 0)) && auto+=",bframes"
    ((w % 16 || h % 16)) && auto+=",not16"
    ((seqhdrs == 1 && gops > 1)) && auto+=",seq-once"
    flags="${auto#,}${flags:+,$flags}"
  fi
  echo "$name $kind $w $h $cw $ch $rate $frames $pics $gops $gop_len $seqhdrs $seqs" \
    "$ni $np $nb ${flags:--} $check" >>"$manifest"
}

# ---------------------------------------------------------------------------------------------
make_mjpegtools() { # WORKDIR
  local d=$outdir work=$1
  "${FF[@]}" -f lavfi -i "$(src_audio 2.4 660)" -c:a mp2 -b:a 224k -f mp2 "$work/vcd.mp2"
  y4m smptebars 352x288 $PAL 2.4 | mpeg2enc -v 0 -f 1 -o "$work/vcd.m1v"
  mplex -v 0 -f 1 -o "$d/vcd_mplex.mpg" "$work/vcd.m1v" "$work/vcd.mp2"
  "${FF[@]}" -f lavfi -i "$(src_audio 10.01 550)" -c:a mp2 -b:a 128k -f mp2 "$work/a300.mp2"
  y4m testsrc2 176x144 $NTSC 10.01 | mpeg2enc -v 0 -f 0 -b 600 -g 12 -G 12 -R 2 -c \
    -o "$work/v300.m1v"
  mplex -v 0 -f 0 -o "$d/sys_mplex_300f_g12.mpg" "$work/v300.m1v" "$work/a300.mp2"
  y4m mandelbrot 352x240 $NTSC 2 | mpeg2enc -v 0 -f 0 -b 1500 -o "$d/es_mpeg2enc.m1v"
}

# ---------------------------------------------------------------------------------------------
# MPEG-2: ffmpeg's mpeg2video encoder and mjpegtools (DVD and SVCD program streams).

# encode2 OUT SOURCE WxH SECONDS FORMAT [more options...]: 25 frames/s, GOPs of 12, two B pictures.
encode2() {
  local out=$1 src=$2 size=$3 dur=$4 fmt=$5
  shift 5
  local -a in=(-f lavfi -i "$(src_video "$src" "$size" $PAL "$dur")") audio=(-an)
  case "$fmt" in
    vob-mp2) in+=(-f lavfi -i "$(src_audio "$dur" 440)") audio=(-c:a mp2 -b:a 128k) fmt=vob ;;
    vob-ac3) in+=(-f lavfi -i "$(src_audio "$dur" 550)") audio=(-c:a ac3 -b:a 128k) fmt=vob ;;
    # DVD LPCM: mono, made at 48 kHz (resampled or stereo sound overruns the muxer's private
    # stream buffer)
    vob-lpcm)
      in+=(-f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$dur")
      audio=(-c:a pcm_s16be -ac 1) fmt=vob
      ;;
  esac
  "${FF[@]}" "${in[@]}" -c:v mpeg2video -g 12 -bf 2 -sc_threshold 1000000000 -b:v 1500k "$@" \
    "${audio[@]}" "${BITEXACT[@]}" -f "$fmt" "$out"
}

make_mjpegtools2() { # WORKDIR
  local d=$outdir/mpeg2 work=$1
  "${FF[@]}" -f lavfi -i "$(src_audio 2 660)" -ar 48000 -c:a mp2 -b:a 192k -f mp2 "$work/dvd.mp2"
  y4m smptebars 720x576 $PAL 2 | mpeg2enc -v 0 -f 8 -b 4000 -o "$work/dvd.m2v"
  mplex -v 0 -f 8 -o "$d/m2_dvd_mplex.vob" "$work/dvd.m2v" "$work/dvd.mp2"
  "${FF[@]}" -f lavfi -i "$(src_audio 2 770)" -c:a mp2 -b:a 224k -f mp2 "$work/svcd.mp2"
  y4m testsrc2 480x576 $PAL 2 | mpeg2enc -v 0 -f 4 -a 2 -d -o "$work/svcd.m2v"
  mplex -v 0 -f 4 -o "$d/m2_svcd_mplex.mpg" "$work/svcd.m2v" "$work/svcd.mp2"
}

# The reference data of one MPEG-2 file and its manifest line: NAME KIND FLAGS.
add_mpeg2_entry() { # LINEFILE NAME KIND FLAGS
  local line=$1 name=$2 kind=$3 flags=$4 f="$outdir/mpeg2/$2"
  ffprobe -v error -select_streams v:0 -count_frames -of default=nw=1 \
    -show_entries stream=width,height,profile,level,field_order,pix_fmt,display_aspect_ratio,r_frame_rate,nb_read_frames \
    "$f" >"$f.probe"
  [[ "$kind" == program ]] && "${FF[@]}" -i "$f" -map 0:v -c copy -f mpeg2video "$f.video.m2v"
  local -A p
  local k v
  while IFS='=' read -r k v; do p[$k]=$v; done <"$f.probe"
  echo "$name $kind ${p[width]} ${p[height]} ${p[nb_read_frames]} ${p[profile]// /_}" \
    "${p[level]} ${p[field_order]} ${p[pix_fmt]} ${p[display_aspect_ratio]} ${p[r_frame_rate]}" \
    "${flags:--}" >"$line"
}

MPEG2_COLUMNS="name kind width height frames profile level field_order pix_fmt dar frame_rate flags"

# Field-picture streams of make_field_stream: NAME FLAGS GENERATOR-OPTIONS... (FLAGS also name the
# field order: tff or bff; ffprobe's field_order of such a stream follows the top_field_first bit,
# which is 0 in field pictures, so it says bb for both orders).
FIELD_STREAMS=(
  "m2_fields_352x288_tff.m2v fields,interlaced,tff,b_frames --size 352x288 --gops 3 --gop-frames 12 --b-frames 2 --seed 1"
  "m2_fields_352x288_bff.m2v fields,interlaced,bff,b_frames --size 352x288 --gops 3 --gop-frames 12 --b-frames 2 --seed 2 --bottom-first"
  "m2_fields_720x576_tff_dp.m2v fields,interlaced,tff,dual_prime --size 720x576 --gops 2 --gop-frames 8 --b-frames 0 --dual-prime --seed 3"
  "m2_fields_720x576_bff.m2v fields,interlaced,bff,b_frames --size 720x576 --gops 2 --gop-frames 6 --b-frames 2 --seed 4 --bottom-first"
)

make_field_stream() { # NAME GENERATOR-OPTIONS...
  local f="$outdir/mpeg2/$1"
  shift
  "$field_tool" "$@" --coverage "$f.coverage" "$f"
  echo "$*" >"$f.args"
}

make_mpeg2() { # WORKDIR
  local d=$outdir/mpeg2 work=$1/mpeg2
  mkdir -p "$d" "$work"
  par make_mjpegtools2 "$work"
  par encode2 "$d/m2_352x288_prog.m2v" testsrc2 352x288 2 mpeg2video
  par encode2 "$d/m2_720x576_tff.m2v" smptebars 720x576 2 mpeg2video -b:v 3000k \
    -flags +ilme+ildct -top 1
  par encode2 "$d/m2_352x576_bff.m2v" testsrc2 352x576 2 mpeg2video -flags +ilme+ildct -top 0
  par encode2 "$d/m2_altscan.m2v" mandelbrot 352x288 2 mpeg2video -flags +ilme+ildct \
    -alternate_scan 1
  par encode2 "$d/m2_intravlc.m2v" testsrc2 352x288 2 mpeg2video -intra_vlc 1
  par encode2 "$d/m2_nonlinear.m2v" smptebars 352x288 2 mpeg2video -non_linear_quant 1 -qmax 28
  par encode2 "$d/m2_dc10.m2v" mandelbrot 352x288 2 mpeg2video -dc 10
  par encode2 "$d/m2_600x450.m2v" testsrc2 600x450 2 mpeg2video -seq_disp_ext 1
  par encode2 "$d/m2_1280x720.m2v" testsrc2 1280x720 1 mpeg2video -g 8 -b:v 4000k
  par encode2 "$d/m2_422.m2v" smptebars 352x288 2 mpeg2video -pix_fmt yuv422p
  par encode2 "$d/m2_ps_mp2.vob" testsrc2 352x288 3 vob-mp2
  par encode2 "$d/m2_ps_ac3.vob" mandelbrot 720x576 2 vob-ac3 -flags +ilme+ildct -top 1
  par encode2 "$d/m2_ps_lpcm.vob" testsrc2 352x288 2 vob-lpcm
  local line name flags
  local -a words
  for line in "${FIELD_STREAMS[@]}"; do
    [[ -n "$field_tool" ]] || break
    read -r -a words <<<"$line"
    par make_field_stream "${words[0]}" "${words[@]:2}"
  done
  join
  local -a entries=(
    "m2_352x288_prog.m2v video -"
    "m2_720x576_tff.m2v video interlaced"
    "m2_352x576_bff.m2v video interlaced"
    "m2_altscan.m2v video interlaced,alternate_scan"
    "m2_intravlc.m2v video intra_vlc"
    "m2_nonlinear.m2v video q_scale_type"
    "m2_dc10.m2v video dc10"
    "m2_600x450.m2v video not16,display_ext"
    "m2_1280x720.m2v video -"
    "m2_422.m2v video 422"
    "m2_ps_mp2.vob program ffmpeg"
    "m2_ps_ac3.vob program ffmpeg,ac3,interlaced"
    "m2_ps_lpcm.vob program ffmpeg,lpcm"
    "m2_dvd_mplex.vob program mjpegtools,dvd,interlaced"
    "m2_svcd_mplex.mpg program mjpegtools,svcd,interlaced"
  )
  for line in "${FIELD_STREAMS[@]}"; do
    [[ -n "$field_tool" ]] || break
    read -r name flags _ <<<"$line"
    entries+=("$name video $flags")
  done
  local i kind
  for i in "${!entries[@]}"; do
    read -r name kind flags <<<"${entries[$i]}"
    par add_mpeg2_entry "$work/line.$(printf %03d "$i")" "$name" "$kind" "$flags"
  done
  join
  {
    echo "# MPEG-2 streams of the Cinelle Pro test corpus, made by tools/make_corpus.sh."
    echo "# One line per file; the values from ffprobe (NAME.probe):"
    echo "#   kind          video (elementary stream) | program (program stream, NAME.video.m2v)"
    echo "#   width height  picture size (the sequence header's)"
    echo "#   frames        frames ffprobe -count_frames decodes"
    echo "#   profile level field_order pix_fmt dar frame_rate   as ffprobe names them (blanks as _)"
    echo "#   flags         what the stream exercises, \"-\" for none (interlaced: progressive_sequence"
    echo "#                 0, whose frames may still be coded progressive; fields: field pictures made"
    echo "#                 by make_field_stream, tff or bff their order, NAME.coverage what they hold)"
    echo "# $MPEG2_COLUMNS"
    cat "$work"/line.*
  } >"$d/manifest.txt"
}

# ---------------------------------------------------------------------------------------------
# Transport streams: ffmpeg's mpegts muxer, 188-byte packets and 192-byte .m2ts/.mts ones.

# encode_ts OUT SOURCE WxH SECONDS VCODEC ACODEC [more options...]: 25 frames/s, GOPs of 12.
encode_ts() {
  local out=$1 src=$2 size=$3 dur=$4 vcodec=$5 acodec=$6
  shift 6
  "${FF[@]}" -f lavfi -i "$(src_video "$src" "$size" $PAL "$dur")" -f lavfi -i "$(src_audio "$dur" 440)" \
    -c:v "$vcodec" -g 12 -bf 2 -sc_threshold 1000000000 -b:v 1500k -c:a "$acodec" -b:a 128k \
    "$@" "${BITEXACT[@]}" -f mpegts "$out"
}

# The manifest line of one transport stream: NAME PACKET VIDEO-PID VCODEC AUDIO WIDTH HEIGHT
# FRAMES, the PIDs and codecs as ffprobe reads them (AUDIO: PID:codec,...).
add_ts_entry() { # LINEFILE NAME PACKET
  local line=$1 name=$2 packet=$3 f="$outdir/ts/$2"
  local vcodec w h vid frames codec id audio=""
  # ffprobe repeats a transport stream's streams under their program: each line once.
  IFS=, read -r vcodec w h vid frames < <(ffprobe -v error -select_streams v:0 -count_frames \
    -of csv=p=0 -show_entries stream=codec_name,width,height,id,nb_read_frames "$f" | grep . | head -1)
  while IFS=, read -r codec id; do
    audio+="${audio:+,}$((id)):$codec"
  done < <(ffprobe -v error -select_streams a -of csv=p=0 -show_entries stream=codec_name,id "$f" |
    grep . | awk '!seen[$0]++')
  echo "$name $packet $((vid)) $vcodec ${audio:--} $w $h $frames" >"$line"
}

make_ts() { # WORKDIR
  local d=$outdir/ts work=$1/ts
  mkdir -p "$d" "$work"
  par encode_ts "$d/ts_m1_mp2.ts" testsrc2 352x288 3 mpeg1video mp2
  par encode_ts "$d/ts_m2_ac3.ts" mandelbrot 720x576 2 mpeg2video ac3 -b:v 3000k \
    -flags +ilme+ildct -top 1
  par encode_ts "$d/ts_m2_mp2_ac3.ts" smptebars 352x288 2 mpeg2video mp2 \
    -map 0:v -map 1:a -map 1:a -c:a:1 ac3 -mpegts_flags system_b -mpegts_start_pid 0x31
  par encode_ts "$d/ts_m2_ac3.m2ts" testsrc2 352x288 2 mpeg2video ac3 -mpegts_m2ts_mode 1
  par encode_ts "$d/ts_m1_ac3.mts" mandelbrot 352x288 2 mpeg1video ac3 -mpegts_m2ts_mode 1
  join
  local -a entries=("ts_m1_mp2.ts 188" "ts_m2_ac3.ts 188" "ts_m2_mp2_ac3.ts 188"
    "ts_m2_ac3.m2ts 192" "ts_m1_ac3.mts 192")
  local i name packet
  for i in "${!entries[@]}"; do
    read -r name packet <<<"${entries[$i]}"
    par add_ts_entry "$work/line.$(printf %03d "$i")" "$name" "$packet"
  done
  join
  {
    echo "# Transport streams of the Cinelle Pro test corpus, made by tools/make_corpus.sh."
    echo "# One line per file; the values from ffprobe:"
    echo "#   packet        packet size: 188, or 192 with the time-code prefix"
    echo "#   video_pid vcodec width height frames   the video stream (frames: -count_frames)"
    echo "#   audio         the audio streams as PID:codec, comma-separated"
    echo "# name packet video_pid vcodec audio width height frames"
    cat "$work"/line.*
  } >"$d/manifest.txt"
}

# Runs a command in the background, at most $JOBS at a time; join waits for all of them and
# fails when one of them failed.
JOBS=2
pids=()
par() {
  while (($(jobs -rp | wc -l) >= JOBS)); do wait -n || true; done
  "$@" &
  pids+=($!)
}
join() {
  local p
  for p in "${pids[@]}"; do wait "$p"; done
  pids=()
}

make_regular() {
  local d=$outdir work
  find "$d" -mindepth 1 -maxdepth 1 ! -name .lock ! -name long -exec rm -rf {} +
  work="$(mktemp -d "$d/.work.XXXXXX")"

  # mjpegtools: a VCD; a generic MPEG-1 system stream of 300 frames in 25 closed GOPs of 12
  # under one sequence header; a video-only stream.
  par make_mjpegtools "$work"

  # System streams with MP2 audio.
  par encode mpeg "$d/sys_240_b2_open_g12.mpg" testsrc2 352x240 $NTSC 4 12 2
  par encode mpeg "$d/sys_288_b0_g15.mpg" mandelbrot 352x288 $PAL 4 15 0
  par encode mpeg "$d/sys_288_b2_closed_g15.mpg" smptebars 352x288 $PAL 4 15 2 -flags +cgop
  par encode mpeg "$d/sys_200x150_b2_g12.mpg" testsrc2 200x150 $PAL 3 12 2
  par encode mpeg "$d/sys_720x480_short.mpg" testsrc2 720x480 $NTSC 1 15 2 -b:v 4000k
  par encode mpeg "$d/sys_qmatrix_b2_g12.mpg" mandelbrot 352x240 $NTSC 3 12 2 \
    -intra_matrix "$(matrix intra1)" -inter_matrix "$(matrix inter1)"
  par "${FF[@]}" -f lavfi -i "$(src_audio 2 330)" -c:a mp2 -b:a 128k "${BITEXACT[@]}" -f mpeg \
    "$d/sys_audio_only.mpg"

  # Video-only elementary streams.
  par encode mpeg1video "$d/es_240_b2_open_g12.m1v" testsrc2 352x240 $NTSC 4 12 2
  par encode mpeg1video "$d/es_288_b0_closed_g15.m1v" mandelbrot 352x288 $PAL 4 15 0 -flags +cgop
  par encode mpeg1video "$d/es_360x270_b2_g15.m1v" smptebars 360x270 $PAL 3 15 2

  # Parts of the streams with changing sequence headers: other matrices, size, rate, bit rate.
  par encode mpeg1video "$work/m1.m1v" testsrc2 352x240 $NTSC 2 12 2 \
    -intra_matrix "$(matrix intra1)" -inter_matrix "$(matrix inter1)"
  par encode mpeg1video "$work/m2.m1v" mandelbrot 352x240 $NTSC 2 12 2 \
    -intra_matrix "$(matrix intra2)" -inter_matrix "$(matrix inter2)"
  par encode mpeg1video "$work/s1.m1v" testsrc2 352x240 $NTSC 2 12 2
  par encode mpeg1video "$work/s2.m1v" smptebars 320x240 $NTSC 2 12 2
  par encode mpeg1video "$work/r2.m1v" smptebars 352x240 $PAL 2 12 2
  par encode mpeg1video "$work/b1.m1v" testsrc2 352x240 $NTSC 2 12 2 \
    -maxrate 1150k -minrate 1150k -bufsize 327680
  par encode mpeg1video "$work/b2.m1v" mandelbrot 352x240 $NTSC 2 12 2 -b:v 800k \
    -maxrate 800k -minrate 800k -bufsize 327680
  par nonzero_bytes 1500 7 "$work/junk"
  par nonzero_bytes 65536 11 "$d/not_mpeg.bin"
  join
  make_mpeg2 "$work"
  make_ts "$work"

  cp "$d/es_240_b2_open_g12.m1v" "$d/es_copy_named.mpg"
  # Changing sequence headers: two streams joined byte for byte.
  cat "$work/m1.m1v" "$work/m2.m1v" >"$d/es_seqchange_matrix.m1v"
  cat "$work/s1.m1v" "$work/s2.m1v" >"$d/es_seqchange_size.m1v"
  cat "$work/s1.m1v" "$work/r2.m1v" >"$d/es_seqchange_rate.m1v"
  cat "$work/b1.m1v" "$work/b2.m1v" >"$d/es_seqchange_bitrate.m1v"

  # Damaged and foreign files.
  cat "$work/junk" "$d/sys_288_b0_g15.mpg" >"$d/sys_junk_prefix.mpg"
  cat "$work/junk" "$d/es_240_b2_open_g12.m1v" >"$d/es_junk_prefix.m1v"
  # Cut 1000 bytes into the first video packet past 60 % of the file (its packets hold about
  # 2 KB), and a video-only stream in the middle of a picture.
  local size cut
  size=$(stat -c %s "$d/sys_240_b2_open_g12.mpg")
  cut=$(grep -obUaP '\x00\x00\x01\xe0' "$d/sys_240_b2_open_g12.mpg" | cut -d: -f1 |
    awk -v min=$((size * 3 / 5)) '$1 >= min && !done { print $1 + 1000; done = 1 }')
  head -c "$cut" "$d/sys_240_b2_open_g12.mpg" >"$d/sys_truncated.mpg"
  size=$(stat -c %s "$d/es_288_b0_closed_g15.m1v")
  head -c $((size / 2 + 777)) "$d/es_288_b0_closed_g15.m1v" >"$d/es_truncated.m1v"
  {
    echo "This is a plain text file, not an MPEG movie."
    for i in $(seq 1 40); do echo "line $i: the quick brown fox jumps over the lazy dog"; done
  } >"$d/not_mpeg.txt"
  : >"$d/empty.mpg"

  # Manifest: NAME KIND SEQS CHECK FLAGS (the GOP, B-picture and size flags are added from the
  # streams themselves). Reference data is made two files at a time, each into its own line.
  local -a entries=(
    "sys_240_b2_open_g12.mpg system 1 none -"
    "sys_288_b0_g15.mpg system 1 none -"
    "sys_288_b2_closed_g15.mpg system 1 none -"
    "sys_200x150_b2_g12.mpg system 1 none -"
    "sys_720x480_short.mpg system 1 none -"
    "sys_qmatrix_b2_g12.mpg system 1 none qmatrix"
    "sys_audio_only.mpg audio 0 - -"
    "vcd_mplex.mpg system 1 none mjpegtools,vcd"
    "sys_mplex_300f_g12.mpg system 1 none mjpegtools,idx344"
    "es_mpeg2enc.m1v video 1 none mjpegtools"
    "es_240_b2_open_g12.m1v video 1 none -"
    "es_copy_named.mpg video 1 none copy"
    "es_288_b0_closed_g15.m1v video 1 none -"
    "es_360x270_b2_g15.m1v video 1 none -"
    "es_seqchange_matrix.m1v video 2 none qmatrix,seqchange"
    "es_seqchange_size.m1v video 2 size seqchange"
    "es_seqchange_rate.m1v video 2 rate seqchange"
    "es_seqchange_bitrate.m1v video 2 bitrate seqchange"
    "sys_junk_prefix.mpg system 1 none junk"
    "es_junk_prefix.m1v video 1 none junk"
    "sys_truncated.mpg system 1 none truncated"
    "es_truncated.m1v video 1 none truncated"
    "not_mpeg.bin none 0 - -"
    "not_mpeg.txt none 0 - text"
    "empty.mpg none 0 - empty"
  )
  local i e name kind seqs check flags
  for i in "${!entries[@]}"; do
    read -r name kind seqs check flags <<<"${entries[$i]}"
    [[ "$flags" == - ]] && flags=""
    par add_entry "$work/line.$(printf %03d "$i")" "$d" "$name" "$kind" "$seqs" "$check" "$flags"
  done
  join
  local m="$d/manifest.txt.tmp"
  write_manifest_header "$m"
  cat "$work"/line.* >>"$m"
  mv "$m" "$d/manifest.txt"
  rm -rf "$work"
  echo "$version" >"$d/.stamp"
}

make_long() {
  local d="$outdir/long"
  rm -rf "$d"
  mkdir -p "$d"
  # Ten minutes at a constant 1150 kbit/s of video and 224 kbit/s of audio: about 100 MB.
  "${FF[@]}" -f lavfi -i "$(src_video testsrc2 352x240 $NTSC 600)" -f lavfi -i "$(src_audio 600 440)" \
    -c:v mpeg1video -g 15 -bf 2 -sc_threshold 1000000000 -b:v 1150k -minrate 1150k \
    -maxrate 1150k -bufsize 327680 -c:a mp2 -b:a 224k "${BITEXACT[@]}" -f mpeg \
    "$d/long_240_10min.mpg"
  local m="$d/manifest.txt.tmp"
  write_manifest_header "$m"
  add_entry "$m" "$d" long_240_10min.mpg system 1 none long
  mv "$m" "$d/manifest.txt"
  echo "$version" >"$d/.stamp"
}

is_current() { # DIR
  [[ $force == 0 && -f "$1/.stamp" && -f "$1/manifest.txt" && "$(cat "$1/.stamp")" == "$version" ]]
}

if ((want_regular)); then
  if is_current "$outdir"; then
    echo "make_corpus: $outdir is up to date"
  else
    start=$SECONDS
    make_regular
    echo "make_corpus: made $(grep -vc '^#' "$outdir/manifest.txt") files in $outdir" \
      "($((SECONDS - start)) s)"
  fi
fi
if ((want_long)); then
  if is_current "$outdir/long"; then
    echo "make_corpus: $outdir/long is up to date"
  else
    start=$SECONDS
    make_long
    echo "make_corpus: made the long stream in $outdir/long ($((SECONDS - start)) s)"
  fi
fi
