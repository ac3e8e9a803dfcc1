# Pictures for the photo and snapshot tests: files read back with ImageMagick
# and djpeg, frames decoded by ffmpeg, and the colour conversion the program
# documents (full-range Y, the chroma terms rounded from the JFIF constants,
# one chroma sample per 2 x 2 block).

# The bytes a command writes to its standard output.
proc commandBytes {args} {
    set f [open |$args rb]
    set data [read $f]
    close $f
    return $data
}

# Interleaved 8-bit R, G, B of an image file, through ImageMagick.
proc rgbOfFile {file} { commandBytes convert $file -depth 8 rgb:- }

# The pixels of a PPM (P6) or PGM (P5) text: {width height bytes}.
proc parsePnm {data} {
    if {![regexp {^P[56]\s+(\d+)\s+(\d+)\s+255\s} $data header w h]} { error "not a PNM picture" }
    return [list $w $h [string range $data [string length $header] end]]
}

# Interleaved R, G, B of a Tk photo image.
proc rgbOfPhoto {image} {
    set file [file join [temporaryDirectory] photo-[pid].ppm]
    $image write $file -format ppm
    set f [open $file rb]; set data [read $f]; close $f
    file delete $file
    lindex [parsePnm $data] 2
}

# Planar Y, Cb, Cr of frame n of a movie as ffmpeg decodes it.
proc ffmpegFrame {movie n} {
    commandBytes ffmpeg -hide_banner -loglevel error -nostdin -i $movie \
        -vf "select=eq(n\\,$n)" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt yuv420p -
}

proc clampByte {v} { expr {$v < 0 ? 0 : ($v > 255 ? 255 : $v)} }

# R, G, B of planar 4:2:0 samples, as the program converts them.
proc yuvToRgb {yuv w h} {
    binary scan $yuv cu* s
    set cw [expr {$w / 2}]
    set cbBase [expr {$w * $h}]
    set crBase [expr {$cbBase + $cw * ($h / 2)}]
    set out {}
    for {set y 0} {$y < $h} {incr y} {
        for {set x 0} {$x < $w} {incr x} {
            set c [expr {($y / 2) * $cw + $x / 2}]
            set d1 [expr {[lindex $s [expr {$cbBase + $c}]] - 128}]
            set d2 [expr {[lindex $s [expr {$crBase + $c}]] - 128}]
            set l [lindex $s [expr {$y * $w + $x}]]
            lappend out [clampByte [expr {$l + int(0.5 + 1.402 * $d2)}]] \
                [clampByte [expr {$l + int(0.5 - 0.34414 * $d1) - int(0.5 + 0.71414 * $d2)}]] \
                [clampByte [expr {$l + int(0.5 + 1.772 * $d1)}]]
        }
    }
    binary format cu* $out
}

# Mean absolute difference of two byte strings of the same length.
proc meanDiff {a b} {
    if {[string length $a] != [string length $b] || [string length $a] == 0} {
        error "sizes differ: [string length $a] and [string length $b]"
    }
    binary scan $a cu* x
    binary scan $b cu* y
    set sum 0
    foreach p $x q $y { incr sum [expr {abs($p - $q)}] }
    expr {double($sum) / [llength $x]}
}

# Every pixel of an RGB picture repeated twice along rows and columns.
proc doubled {rgb w h} {
    set out ""
    for {set y 0} {$y < $h} {incr y} {
        set row ""
        for {set x 0} {$x < $w} {incr x} {
            set p [string range $rgb [expr {($y * $w + $x) * 3}] [expr {($y * $w + $x) * 3 + 2}]]
            append row $p $p
        }
        append out $row $row
    }
    return $out
}

# The truncated mean of every 4 x 4 block of an RGB picture.
proc quartered {rgb w h} {
    binary scan $rgb cu* s
    set out {}
    for {set y 0} {$y < $h / 4} {incr y} {
        for {set x 0} {$x < $w / 4} {incr x} {
            foreach c {0 1 2} {
                set sum 0
                for {set dy 0} {$dy < 4} {incr dy} {
                    for {set dx 0} {$dx < 4} {incr dx} {
                        incr sum [lindex $s [expr {((4 * $y + $dy) * $w + 4 * $x + $dx) * 3 + $c}]]
                    }
                }
                lappend out [expr {$sum / 16}]
            }
        }
    }
    binary format cu* $out
}
