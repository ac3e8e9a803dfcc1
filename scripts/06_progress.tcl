# The progress window ".tIndex" of long operations: a text and a 300-pixel
# bar filled in proportion to the count done. Progress::update is also the
# progress callback of the index, shot-detection and Video-CD commands. While
# the window is up it holds the input grab, so that menus and buttons cannot
# start another operation on the movie in the middle of this one.

namespace eval Progress {
    variable index_pix_per_frame 300.0
    variable width 300
    variable height 16
    # The count of the window, when it began (ms), and whether its Cancel
    # button was pressed.
    variable count 1
    variable started 0
    variable cancelled 0
}

# Opens the progress window for count steps (at least 1); with cancel 1 it
# has a Cancel button, which sets Progress::cancelled for the caller to see.
proc Progress::popup {count {msg "working..."} {title ""} {cancel 0}} {
    variable index_pix_per_frame
    variable width
    variable height
    variable started
    variable cancelled
    if {![string is double -strict $count] || $count < 1} {
        set count 1
    }
    set Progress::count $count
    set started [clock milliseconds]
    set cancelled 0
    destroy .tIndex
    toplevel .tIndex
    wm title .tIndex $title
    wm protocol .tIndex WM_DELETE_WINDOW {blink_window .tIndex}
    set index_pix_per_frame [expr {double($width) / $count}]
    ::update
    label .tIndex.label -text $msg
    canvas .tIndex.canv -width $width -height $height -borderwidth 0 -highlightthickness 0 \
        -background white
    .tIndex.canv create rectangle 0 0 0 $height -fill blue -outline "" -tags indexbar
    label .tIndex.numbers -text "" -font "Helvetica 9"
    pack .tIndex.label -side top -padx 10 -pady 5
    pack .tIndex.canv -side top -padx 10 -pady {10 2}
    pack .tIndex.numbers -side top -padx 10 -pady {0 6}
    if {$cancel} {
        button .tIndex.cancel -text Cancel -command {set Progress::cancelled 1}
        pack .tIndex.cancel -side top -pady {0 8}
    }
    wm resizable .tIndex 0 0
    ::update
    catch {grab set .tIndex}
}

# Fills the bar to n steps of the count.
proc Progress::update {n} {
    variable index_pix_per_frame
    variable width
    variable height
    if {![winfo exists .tIndex.canv]} {
        return
    }
    if {![string is double -strict $n]} {
        set n 0
    }
    set x [expr {int($n * $index_pix_per_frame)}]
    set x [expr {$x < 0 ? 0 : ($x > $width ? $width : $x)}]
    .tIndex.canv coords indexbar 0 0 $x $height
    .tIndex.numbers configure -text [Progress::numbers $n]
    ::update
}

# "n of count (p%), about s s left" once the time left can be told.
proc Progress::numbers {n} {
    variable count
    variable started
    set n [expr {max(0, min($n, $count))}]
    set text [format "%s of %s (%d%%)" [expr {int($n)}] [expr {int($count)}] \
                  [expr {int(100.0 * $n / $count)}]]
    set elapsed [expr {[clock milliseconds] - $started}]
    if {$n > 0 && $n < $count && $elapsed > 500} {
        set left [expr {int(ceil($elapsed * ($count - $n) / double($n) / 1000.0))}]
        append text [format ", about %d s left" $left]
    }
    return $text
}

# Replaces the window's text.
proc Progress::relabel {msg} {
    if {![winfo exists .tIndex.label]} {
        return
    }
    .tIndex.label configure -text $msg
    ::update
}

# Removes the window.
proc Progress::close {} {
    if {[winfo exists .tIndex.canv]} {
        .tIndex.canv delete indexbar
    }
    catch {grab release .tIndex}
    destroy .tIndex
}
