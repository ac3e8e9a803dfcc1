#!/usr/bin/env bash
# Quant matrices sent in a picture's quant matrix extension hold for the pictures after it:
# within its GOP they are decoded as ffmpeg decodes them (and as the same matrices sent in
# the sequence header), and pictures of a later GOP that may still depend on them are refused
# by name, never decoded with the wrong matrices.
#   picture_matrices.sh CINELLE WORK_DIR
set -uo pipefail
cinelle=$1 work=$2
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../common.sh"
work_in "$work"

intra=8,14,18,18,16,17,20,19,22,21,18,22,19,25,23,22,25,22,23,27,24,26,28,25,27,30,26,29,31,28,30,33,29,32,34,31,33,36,32,35,37,34,36,39,35,38,40,37,39,42,38,41,43,40,42,45,41,44,46,43,45,48,44,47
inter=15,14,22,21,23,16,22,22,24,29,28,29,21,23,18,19,21,23,23,31,31,33,30,31,28,24,23,22,20,18,25,24,26,28,36,37,35,34,32,26,30,31,33,35,37,39,41,43,28,30,32,34,36,38,40,42,29,31,33,35,37,39,41,43
encode() { # OUT GOP
  ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -t 1 -c:v mpeg2video -g "$2" \
    -bf 2 -intra_matrix "$intra" -inter_matrix "$inter" "$1"
}

# Y PSNR of our frames against ffmpeg's decode: "mean min".
psnr() { # OURS.y4m MOVIE
  ffmpeg -v error -y -i "$2" -f rawvideo -pix_fmt yuv420p theirs.yuv || return 1
  ffmpeg -v error -i "$1" -f rawvideo -s 352x288 -pix_fmt yuv420p -i theirs.yuv \
    -lavfi "[0:v]format=yuv420p[a];[a][1:v]psnr=stats_file=psnr.txt" -f null - || return 1
  awk '{ for (i = 1; i <= NF; i++) { split($i, kv, ":"); v[kv[1]] = kv[2] }
         y = v["psnr_y"] == "inf" ? 99 : v["psnr_y"]; s += y; n++
         if (n == 1 || y < min) min = y }
       END { printf "%.2f %.2f\n", s / n, min }' psnr.txt
}

# One GOP: the matrices move from the sequence header to the first picture.
encode sequence.m2v 25
python3 "$here/picture_matrices.py" sequence.m2v picture.m2v || fail "rewriting the stream"
"$cinelle" frames sequence.m2v --no-index-file -q -o sequence.y4m || fail "frames of the original"
"$cinelle" frames picture.m2v --no-index-file -q -o picture.y4m 2>err || fail "frames: $(cat err)"
cmp -s sequence.y4m picture.y4m || fail "the matrices of the first picture were not kept"
read -r mean min < <(psnr picture.y4m picture.m2v)
echo "one GOP: Y mean $mean dB, Y min $min dB"
awk -v m="$mean" -v y="$min" 'BEGIN { exit !(m >= 42 && y >= 35) }' || fail "PSNR $mean / $min"

# Several GOPs: the first decodes, the ones after it are refused.
encode gops.m2v 12
python3 "$here/picture_matrices.py" gops.m2v gops_picture.m2v || fail "rewriting the stream"
"$cinelle" snapshot gops_picture.m2v 5 first.jpg --no-index-file 2>err || fail "frame 5: $(cat err)"
"$cinelle" snapshot gops_picture.m2v 20 later.jpg --no-index-file >out 2>err
[[ $? == 1 ]] || fail "a frame of the third GOP was decoded"
grep -q "MPEG-2 quant matrices carried over from an earlier GOP cannot be decoded yet." err ||
  fail "refusal: $(cat err)"
[[ ! -e later.jpg ]] || fail "a refused frame left a file"
"$cinelle" frames gops_picture.m2v --no-index-file -q -o all.y4m 2>err
[[ $? == 1 ]] || fail "frames of every GOP: status 0"
grep -q "carried over from an earlier GOP" err || fail "frames refusal: $(cat err)"

finish picture_matrices
