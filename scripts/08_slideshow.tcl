# The overview slide show: pictures "lib/<prefix>NN.gif" of the home folder
# (NN from 00), paged with two bubble buttons; "Start" closes it.

namespace eval SlideShow {
    variable pagen 0
    variable canv .slidew.f.canv
    variable prefix ""
}

# Opens the slide show window ".slidew" at the first picture; answers its
# path.
proc SlideShow::create {title prefix} {
    global product
    variable canv
    variable pagen
    destroy .slidew
    toplevel .slidew
    wm title .slidew $title
    wm resizable .slidew 0 0
    wm protocol .slidew WM_DELETE_WINDOW SlideShow::exit
    frame .slidew.f -relief sunken -borderwidth 8
    canvas $canv -width 352 -height 288 -borderwidth 0 -highlightthickness 0
    pack $canv
    pack .slidew.f -side top
    frame .slidew.b
    bubbleButton .slidew.b.prev goB "prev slide" SlideShow::prev
    bubbleButton .slidew.b.next goF "next slide" SlideShow::next
    button .slidew.b.start -text "Start $product(name)" -command SlideShow::exit
    pack .slidew.b.prev .slidew.b.next -side left -padx 4 -pady 4
    pack .slidew.b.start -side right -padx 4 -pady 4
    pack .slidew.b -side top -fill x
    set SlideShow::prefix $prefix
    set pagen 0
    SlideShow::display
    return .slidew
}

# Shows picture pagen centred on the canvas; answers 0, or -1 when the
# picture cannot be read (the canvas keeps what it showed).
proc SlideShow::display {} {
    global product
    variable canv
    variable pagen
    variable prefix
    set file [format "%s/lib/%s%02d.gif" $product(home_path) $prefix $pagen]
    if {![file readable $file] || [catch {image create photo -file $file} picture]} {
        return -1
    }
    image create photo pic
    pic copy $picture
    image delete $picture
    $canv delete itag
    $canv create image [expr {[$canv cget -width] / 2}] [expr {[$canv cget -height] / 2}] \
        -image pic -anchor center -tags itag
    return 0
}

proc SlideShow::prev {} {
    SlideShow::turn -1
}

proc SlideShow::next {} {
    SlideShow::turn 1
}

# Pages by step; stays on the current picture when there is none that way.
proc SlideShow::turn {step} {
    variable pagen
    incr pagen $step
    if {[SlideShow::display] != 0} {
        incr pagen [expr {-$step}]
    }
}

# Closes the slide show, which lets start-up continue.
proc SlideShow::exit {} {
    catch {image delete pic}
    destroy .slidew
}

# The slide show of start-up, shown when the preferences ask for it
# (show_slides true; missing means no) and waited for; answers 1 when shown.
proc SlideShow::atStartup {optionsName} {
    global product
    upvar #0 $optionsName options
    if {![info exists options(show_slides)]} {
        return 0
    }
    set value $options(show_slides)
    if {[string is double -strict $value] ? $value == 0 : ![string is true -strict $value]} {
        return 0
    }
    SlideShow::create "  $product(name) Overview" cinelle_slide
    tkwait window .slidew
    return 1
}
