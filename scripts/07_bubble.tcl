# Bubble help: a small yellow note that appears when the pointer rests on a
# widget for a second, and the bitmap buttons that carry one.

namespace eval Bubble {
    variable time 1000
    variable bcolor lemonchiffon
    variable fcolor black
    variable font [font actual "helvetica 10"]
    # Per widget path: "<path>,TXT" its help text, "<path>,ID" its timer.
    variable win
    array set win {}
}

# Attaches the help text to the widget.
proc Bubble::initBubble {w text} {
    variable win
    set win($w,TXT) $text
    bind $w <Enter> [list Bubble::enter $w]
    bind $w <Leave> [list Bubble::leave $w]
}

# Detaches the help of the widget.
proc Bubble::destroyBubble {w} {
    variable win
    Bubble::cancel $w
    array unset win "$w,*"
    bind $w <Enter> {}
    bind $w <Leave> {}
    destroy .bubble
}

proc Bubble::enter {w} {
    variable win
    variable time
    destroy .bubble
    Bubble::cancel $w
    set win($w,ID) [after $time [list Bubble::show $w]]
}

proc Bubble::leave {w} {
    Bubble::cancel $w
    destroy .bubble
    update
}

proc Bubble::cancel {w} {
    variable win
    if {[info exists win($w,ID)]} {
        after cancel $win($w,ID)
        unset win($w,ID)
    }
}

# Shows the bubble with its top-left corner at the widget's horizontal
# centre, 2 pixels above its bottom edge.
proc Bubble::show {w} {
    variable win
    variable bcolor
    variable fcolor
    variable font
    unset -nocomplain win($w,ID)
    if {![winfo exists $w] || ![info exists win($w,TXT)] || ![winfo viewable $w]} {
        return
    }
    destroy .bubble
    toplevel .bubble -borderwidth 0
    wm overrideredirect .bubble 1
    label .bubble.l -text $win($w,TXT) -background $bcolor -foreground $fcolor \
        -justify left -wraplength 2i -borderwidth 1 -relief solid -font $font \
        -padx 2 -pady 2
    pack .bubble.l
    set x [expr {[winfo rootx $w] + [winfo width $w] / 2}]
    set y [expr {[winfo rooty $w] + [winfo height $w] - 2}]
    wm geometry .bubble +$x+$y
    raise .bubble
}

# A bitmap button with bubble help whose command runs when mouse button 1 is
# pressed on it; answers the path.
proc bubbleButton {path bitmap text command} {
    button $path -bitmap $bitmap
    Bubble::initBubble $path $text
    bind $path <ButtonPress-1> [string map {% %%} $command]
    bindtags $path [list Button $path . all]
    return $path
}
