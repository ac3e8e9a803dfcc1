# The progress window ".tIndex" of long operations: a text and a 300-pixel
# bar filled in proportion to the count done. Progress::update is also the
# progress callback of the index, shot-detection and Video-CD commands. While
# the window is up it holds the input grab, so that menus and buttons cannot
# start another operation on the movie in the middle of this one.

namespace eval Progress {
    variable index_pix_per_frame 300.0
    variable width 300
    variable height 16
}

# Opens the progress window for count steps (at least 1).
proc Progress::popup {count {msg "working..."} {title ""}} {
    variable index_pix_per_frame
    variable width
    variable height
    if {![string is double -strict $count] || $count < 1} {
        set count 1
    }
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
    pack .tIndex.label -side top -padx 10 -pady 5
    pack .tIndex.canv -side top -padx 10 -pady 10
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
    ::update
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
