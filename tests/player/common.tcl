# Shared set-up of the xplayer tests: tcltest, Tk, the package Cinelle, a
# canvas for the player to draw into, copies of corpus movies, and the
# comparison of the canvas with the decoder's own pictures.
package require tcltest 2
namespace import ::tcltest::*
tcltest::configure {*}$::argv
package require Tk
package require Cinelle

set ::corpus $::env(CINELLE_CORPUS_DIR)

# A copy of a corpus movie in the test's folder (opening a movie may save
# its index beside it).
proc movie {name} {
    set copy [file join [temporaryDirectory] $name]
    if {![file exists $copy]} { file copy [file join $::corpus $name] $copy }
    return $copy
}

# The canvas .c of the movie's size, mapped, and the player set up in it.
proc canvasAndInit {width height} {
    destroy .c
    canvas .c -width $width -height $height -bg black -bd 0 -highlightthickness 0
    pack .c
    update
    return [xplayer init [winfo id .c]]
}

# Opens a movie in the decoder (with its index) and in the player, as the
# GUI does after loading it.
proc openBoth {path} {
    if {[video open $path] ne "OK" || [video genIndex] ne "OK"} { error "cannot open $path" }
    set r [xplayer open $path [video nFrames] [file size $path] [video frameRate]]
    xplayer zoom 1
    xplayer setLoop 0
    return $r
}

# Waits while the player plays, at most `limit` ms; the time waited.
proc waitWhilePlaying {{limit 10000}} {
    set start [clock milliseconds]
    while {[xplayer isPlaying] && [clock milliseconds] - $start < $limit} {
        after 20
        update
    }
    return [expr {[clock milliseconds] - $start}]
}

# Plays frames from..to once; the time it took in ms.
proc playClip {from to} {
    xplayer playFrom 0 $from
    xplayer clipStart 0 $from
    xplayer clipEnd 0 $to
    xplayer play
    return [waitWhilePlaying]
}

# The decoder's frame whose picture is nearest to the canvas (best PSNR)
# among the frames around `frame`, with the PSNR of each: {best {frame psnr ...}}.
proc frameOnCanvas {frame {around 2}} {
    update
    set shot [file join [temporaryDirectory] canvas.png]
    set ref [file join [temporaryDirectory] ref.tif]
    exec import -window [winfo id .c] $shot
    set best -1
    set bestPsnr -1
    set all {}
    for {set n [expr {$frame - $around}]} {$n <= $frame + $around} {incr n} {
        if {$n < 0 || $n >= [video nFrames]} continue
        video snapshot $n $ref tiff
        catch {exec compare -metric PSNR $shot $ref null:} psnr
        set psnr [lindex $psnr 0]
        if {$psnr eq "inf"} { set psnr 99 }
        if {![string is double -strict $psnr]} { error "compare: $psnr" }
        lappend all $n [format %.1f $psnr]
        if {$psnr > $bestPsnr} { set bestPsnr $psnr; set best $n }
    }
    return [list $best $all]
}

# Ends the test file with a non-zero status when a test failed; removes
# what the tests left in their folder.
proc finish {} {
    set status [expr {$::tcltest::numTests(Failed) != 0}]
    foreach path [glob -nocomplain -directory [temporaryDirectory] *] {
        if {[file tail $path] ni {data tmp config}} { file delete -force $path }
    }
    # With Tk loaded cleanupTests ends the process itself, with status 0.
    rename ::exit ::cinelle_exit
    proc ::exit {args} [list ::cinelle_exit $status]
    cleanupTests
    exit $status
}
