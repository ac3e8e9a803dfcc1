# Comparing decoded frames with ffmpeg's: sourced by the decoder's comparison scripts.

# The size of a y4m stream's header line and of its frames (FRAME line included).
y4m_size() { # FILE -> W H
  head -1 "$1" | sed -E 's/.* W([0-9]+) H([0-9]+) .*/\1 \2/'
}

# PSNR of our frames (y4m) against ffmpeg's (raw): "count ymean ymin cmin".
psnr() { # OURS.y4m THEIRS.yuv W H
  ffmpeg -v error -i "$1" -f rawvideo -s "$3x$4" -pix_fmt yuv420p -i "$2" \
    -lavfi "[0:v]format=yuv420p[a];[a][1:v]psnr=stats_file=psnr.txt" -f null - || return 1
  awk '{ for (i = 1; i <= NF; i++) { split($i, kv, ":"); v[kv[1]] = kv[2] }
         y = v["psnr_y"] == "inf" ? 99 : v["psnr_y"]; u = v["psnr_u"] == "inf" ? 99 : v["psnr_u"]
         c = v["psnr_v"] == "inf" ? 99 : v["psnr_v"]; if (u < c) c = u
         s += y; n++; if (n == 1 || y < ymin) ymin = y; if (n == 1 || c < cmin) cmin = c }
       END { printf "%d %.2f %.2f %.2f\n", n, s / n, ymin, cmin }' psnr.txt
}

# Random access: frames 0, 7, the middle and the last decoded alone, each by a fresh process,
# must equal the sequential ones of J1 (a y4m of the whole movie). Calls fail on a mismatch.
check_frames_alone() { # CINELLE MOVIE NAME J1.y4m FRAMES FRAME-BYTES
  local cinelle=$1 movie=$2 name=$3 j1=$4 frames=$5 bytes=$6 header f
  header=$(head -1 "$j1" | wc -c)
  for f in 0 7 $((frames / 2 + 1)) $((frames - 1)); do
    "$cinelle" frames "$movie" --no-index-file --from "$f" --to "$f" -o one.y4m 2>err ||
      fail "$name: frame $f alone: $(cat err)"
    cmp -s <(tail -c +$((header + 1)) one.y4m) \
      <(tail -c +$((header + 1 + f * (bytes + 6))) "$j1" | head -c $((bytes + 6))) ||
      fail "$name: frame $f alone differs from the sequential one"
  done
}
