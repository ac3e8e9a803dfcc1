# The shot-index strip: one thumbnail per shot start, in frame order, on a
# black film strip with sprocket bands above and below. Clicking a thumbnail
# calls the state array's fn with its frame; the sprocket bands drag the
# strip (button 1) or jump along it (button 3).
#
# State array (named by thmb_name, "thmb" in the program): width and height
# of a thumbnail, n thumbnails with frmI and imgI (frame and photo image of
# the I-th, ascending), canv, canvw and canvh (scroll width, height) and fn.

namespace eval Thumbnails {
    # Thumbnail images are named "thumb" followed by the next value.
    variable counter -1
    variable thmb_name thmb
}

# Builds the empty strip in base, for the loaded movie, with name as the state
# array; resets the player panel and the image names.
proc Thumbnails::newWindow {base name} {
    variable thmb_name
    set thmb_name $name
    upvar #0 $name var
    set var(width) [expr {[video width] / 4}]
    set var(height) [expr {[video height] / 4}]
    set var(fn) keypicked_fn
    set var(canv) $base.c
    deleteAll
    set var(canvw) $var(width)
    # The bands are 16 pixels, as is the sprocket pattern: keeping the height
    # a multiple of 16 keeps the holes of the lower band whole.
    set var(canvh) [expr {int(round($var(height) / 16.0)) * 16 + 32}]
    set var(bar) $base.bar
    set var(count) $base.count
    canvas $var(canv) -background black -relief sunken -borderwidth 2 \
        -width [expr {$var(width) * 4}] -height $var(canvh) \
        -scrollregion [list 0 0 $var(canvw) $var(canvh)] \
        -xscrollincrement $var(width) -confine 1 -xscrollcommand [list $var(bar) set]
    scrollbar $var(bar) -orient horizontal -command [list $var(canv) xview]
    label $var(count) -text "" -anchor w
    pack $var(canv) -padx 10 -pady {10 0}
    pack $var(bar) -padx 10 -fill x -after $var(canv)
    pack $var(count) -padx 10 -pady {0 4} -after $var(bar)
    $var(canv) bind tag_sprocket <Button-1> {%W scan mark %x 0}
    $var(canv) bind tag_sprocket <B1-Motion> {%W scan dragto %x 0 1}
    $var(canv) bind tag_sprocket <Button-3> {Thumbnails::fastScroll %x}
    # The wheel scrolls the strip a thumbnail at a time.
    bind $var(canv) <Button-4> {%W xview scroll -1 units}
    bind $var(canv) <Button-5> {%W xview scroll 1 units}
    bind $var(canv) <MouseWheel> {%W xview scroll [expr {%D > 0 ? -1 : 1}] units}
    Player::reset
    resetCounter
}

# The two sprocket bands over the whole scroll width, and at least over the
# four visible places, so that a short strip still looks like film.
proc Thumbnails::drawSprockets {} {
    variable thmb_name
    upvar #0 $thmb_name var
    set c $var(canv)
    $c delete tag_sprocket
    set width [expr {max($var(canvw), 4 * $var(width))}]
    foreach {y0 y1} [list 0 16 [expr {$var(canvh) - 16}] $var(canvh)] {
        $c create rectangle 0 $y0 $width $y1 -fill white -outline "" \
            -stipple sprocket -offset 0,0 -tags tag_sprocket
    }
}

# The scroll width and region follow the number of thumbnails.
proc Thumbnails::resize {} {
    variable thmb_name
    upvar #0 $thmb_name var
    set var(canvw) [expr {$var(width) * max($var(n), 1)}]
    $var(canv) configure -scrollregion [list 0 0 $var(canvw) $var(canvh)]
    drawSprockets
    if {[winfo exists $var(count)]} {
        $var(count) configure -text [expr {$var(n) == 1 ? "1 shot" : "$var(n) shots"}]
    }
}

# Shows slot i (of n) near the right end of the view: the view starts three
# slots before it.
proc Thumbnails::showSlot {i} {
    variable thmb_name
    upvar #0 $thmb_name var
    if {$i > 3 && $var(n) > 0} {
        $var(canv) xview moveto [expr {($i - 3.0) / $var(n)}]
    } else {
        $var(canv) xview moveto 0
    }
}

# Inserts the thumbnail of frame fnumber, showing photo image img, at its
# place in frame order; thumbnails of the same or later frames move right.
proc Thumbnails::add {fnumber img} {
    variable thmb_name
    upvar #0 $thmb_name var
    set c $var(canv)
    set i $var(n)
    incr var(n)
    resize
    while {$i > 0 && $var(frm[expr {$i - 1}]) >= $fnumber} {
        set j [expr {$i - 1}]
        $c move $var(img$j) $var(width) 0
        set var(frm$i) $var(frm$j)
        set var(img$i) $var(img$j)
        set i $j
    }
    set var(frm$i) $fnumber
    set var(img$i) $img
    set x [expr {$i * $var(width)}]
    set y [expr {($var(canvh) - $var(height)) / 2}]
    $c create image $x $y -image $img -anchor nw -tags $img
    set label [$c create text [expr {$x + 20}] [expr {$y + $var(height) - 10}] \
        -text $fnumber -fill yellow -tags [list $img thumb_label]]
    # A dark plate under the number keeps it readable on light pictures.
    lassign [$c bbox $label] x0 y0 x1 y1
    $c lower [$c create rectangle $x0 $y0 $x1 $y1 -fill black -outline {} \
        -tags [list $img thumb_plate]] $label
    $c bind $img <Button-1> [list $var(fn) $fnumber]
    $c bind $img <Button-3> [list Thumbnails::menu $fnumber %X %Y]
    showSlot $i
}

# Removes the thumbnail of frame fnumber and its image; later ones move left.
proc Thumbnails::delete {fnumber} {
    variable thmb_name
    upvar #0 $thmb_name var
    set c $var(canv)
    for {set k 0} {$k < $var(n)} {incr k} {
        if {$var(frm$k) == $fnumber} { break }
    }
    if {$k >= $var(n)} { return }
    $c delete $var(img$k)
    image delete $var(img$k)
    for {set j [expr {$k + 1}]} {$j < $var(n)} {incr j} {
        set i [expr {$j - 1}]
        $c move $var(img$j) -$var(width) 0
        set var(frm$i) $var(frm$j)
        set var(img$i) $var(img$j)
    }
    incr var(n) -1
    unset var(frm$var(n)) var(img$var(n))
    resize
}

# Removes every thumbnail, its image and the strip canvas.
proc Thumbnails::deleteAll {} {
    variable thmb_name
    upvar #0 $thmb_name var
    if {![info exists var(n)]} { set var(n) 0 }
    for {set i 0} {$i < $var(n)} {incr i} {
        catch {image delete $var(img$i)}
        unset -nocomplain var(frm$i) var(img$i)
    }
    set var(n) 0
    if {[info exists var(canv)] && [winfo exists $var(canv)]} {
        # Shrinking first lets the frame give its room back before the
        # canvas goes.
        $var(canv) configure -height 0
        pack configure $var(canv) -padx 0 -pady 0
        catch {pack forget $var(bar) $var(count)}
        update
        destroy $var(canv) $var(bar) $var(count)
    }
}

# Button 3 on a thumbnail: what can be done with its shot.
proc Thumbnails::menu {fnumber x y} {
    set m .thumbMenu
    destroy $m
    menu $m -tearoff 0
    $m add command -label "Play shot" -command [list keyfPlayShot $fnumber]
    $m add command -label "Delete boundary" -command [list keyfDeleteBoundary $fnumber]
    $m add command -label "Add shot to edit list" -command [list keyfShotsToEditor $fnumber]
    tk_popup $m $x $y
}

# Jumps to the part of the strip that x is of the visible width.
proc Thumbnails::fastScroll {x} {
    variable thmb_name
    upvar #0 $thmb_name var
    set i [expr {int($x * $var(n) / double([winfo width $var(canv)]))}]
    showSlot $i
}

# A name for a new thumbnail image: never one an image already has, so a
# thumbnail never shares its picture with another.
proc Thumbnails::nextName {} {
    variable counter
    while {1} {
        set name thumb[incr counter]
        if {$name ni [image names]} { return $name }
    }
}

proc Thumbnails::resetCounter {} {
    variable counter
    set counter -1
}
