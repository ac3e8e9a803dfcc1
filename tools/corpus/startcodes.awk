# Lists the sequence, GOP, picture and sequence-end start codes of the video stream of an MPEG-1
# file, independently of the program under test. Input: the file's bytes as decimal numbers, as
# `od -An -v -tu1` prints them. Set -v sys=1 for a system stream (the first video stream's
# packets are followed and their payloads joined), 0 for a video-only file.
#
# Output, one line per start code in stream order, tab separated:
#   offset   file offset of the code byte (the byte after 00 00 01)
#   code     b3 | b8 | 00 | b7
#   packet   file offset of the system-stream packet that carries the code byte, "-" for video-only
#   detail   b3: WxH rate=R bitrate=B (R the picture-rate code, B in units of 400 bit/s)
#            b8: closed=C broken=K
#            00: tref=T type=I|P|B|D
#            b7: -      ("truncated" when the file ends inside the header)
#
# Written for mawk: no bit operators, so bit fields are taken with division and modulo.

{ for (i = 1; i <= NF; i++) b[n++] = $i + 0 }

function hex(v) { return sprintf("%02x", v) }

function report(    d, w, h, t) {
  if (pend_code == 179) {
    w = pend[0] * 16 + int(pend[1] / 16)
    h = (pend[1] % 16) * 256 + pend[2]
    d = w "x" h " rate=" (pend[3] % 16) " bitrate=" (pend[4] * 1024 + pend[5] * 4 + int(pend[6] / 64))
  } else if (pend_code == 184) {
    d = "closed=" int(pend[3] / 64) % 2 " broken=" int(pend[3] / 32) % 2
  } else if (pend_code == 0) {
    t = int(pend[1] / 8) % 8
    d = "tref=" (pend[0] * 4 + int(pend[1] / 64)) " type=" (t == 1 ? "I" : t == 2 ? "P" : t == 3 ? "B" : t == 4 ? "D" : t)
  } else {
    d = "-"
  }
  printf "%d\t%s\t%s\t%s\n", pend_off, hex(pend_code), pend_base, d
  pending = 0
}

# One byte of the video elementary stream, at file offset off, carried by the packet at base.
function feed(v, off, base) {
  if (pending) {
    pend[got++] = v
    if (got >= need) report()
  }
  if (want) {
    want = 0
    zeros = 0
    if (v == 0 || v == 179 || v == 183 || v == 184) {
      if (pending) { printf "%d\t%s\t%s\ttruncated\n", pend_off, hex(pend_code), pend_base; pending = 0 }
      pending = 1; got = 0; pend_code = v; pend_off = off; pend_base = base
      need = (v == 179) ? 8 : (v == 184) ? 4 : (v == 0) ? 2 : 0
      if (need == 0) report()
    }
    return
  }
  if (v == 0) zeros++
  else { if (v == 1 && zeros >= 2) want = 1; zeros = 0 }
}

function prefix_at(p) { return p + 3 < n && b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1 }

function next_prefix(p) {
  while (p + 3 < n && !prefix_at(p)) p++
  return p
}

END {
  if (!sys) {
    for (i = 0; i < n; i++) feed(b[i], i, "-")
  } else {
    video = -1
    p = next_prefix(0)
    while (p + 3 < n) {
      if (!prefix_at(p)) { p = next_prefix(p + 1); continue }
      c = b[p + 3]
      if (c == 186) {                              # pack header
        if (int(b[p + 4] / 64) == 1) p += 14 + b[p + 13] % 8   # MPEG-2 pack, for safety
        else p += 12
      } else if (c == 185) {                       # end code
        p += 4
      } else if (c >= 187) {                       # system header and packets
        len = b[p + 4] * 256 + b[p + 5]
        end = p + 6 + len
        if (c >= 224 && c <= 239 && (video < 0 || video == c)) {
          video = c
          q = p + 6
          while (q < end && b[q] == 255) q++
          if (int(b[q] / 64) == 1) q += 2         # STD buffer
          if (int(b[q] / 16) == 2) q += 5         # PTS
          else if (int(b[q] / 16) == 3) q += 10   # PTS and DTS
          else q += 1                             # 0x0F
          for (k = q; k < end && k < n; k++) feed(b[k], k, p)
        }
        p = end
      } else {
        p = next_prefix(p + 1)
      }
    }
  }
  if (pending) printf "%d\t%s\t%s\ttruncated\n", pend_off, hex(pend_code), pend_base
}
