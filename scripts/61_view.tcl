# The movie display and the View menu: size, detaching the display into a
# window of its own, playback rate and volume; the start screen.

# Builds the display in pict_w: a sunken frame canvas holding the picture
# canvas and, with two canvases, the real-time player's canvas beneath it.
proc createDisplayWidget {vw vh} {
    global play pict_w
    set play(border) 8
    set play(canv) $pict_w.canv
    canvas $play(canv) -width $vw -height $vh -borderwidth $play(border) -relief sunken \
        -highlightthickness 1
    pack $play(canv)
    set play(pcanv) $play(canv).pcanv
    pictureCanvas $play(pcanv) $vw $vh
    if {$play(use_2canv)} {
        set play(xpcanv) $play(canv).xpcanv
        pictureCanvas $play(xpcanv) $vw $vh
        lower $play(xpcanv) $play(pcanv)
    } else {
        set play(xpcanv) $play(pcanv)
    }
    $play(pcanv) create image 0 0 -image out_image -anchor nw -tags pcanv
    bind $play(pcanv) <Button-1> {info_mb_fn %x %y}
    if {$play(use_xplayer)} {
        startPlayer
    }
}

# A black canvas of vw by vh inside the frame canvas, placed within its border.
proc pictureCanvas {path vw vh} {
    global play
    canvas $path -width $vw -height $vh -background black -borderwidth 0 -highlightthickness 0
    set inset [expr {$play(border) + 1}]
    $play(canv) create window $inset $inset -window $path -anchor nw -tags pcanv
}

# Starts the real-time player in its canvas; without it the program's own
# decoder plays.
proc startPlayer {} {
    global play
    # A build without the player plays with our decoder alone.
    if {[info commands xplayer] eq ""} {
        set play(use_xplayer) 0
        return
    }
    update
    set result [xplayer init [winfo id $play(xpcanv)]]
    if {$result ne "OK"} {
        set play(use_xplayer) 0
        errorPopup $result warning
        return
    }
    if {$play(open)} {
        update
        openInPlayer
    }
}

# Sizes the display canvases to the movie at the current zoom.
proc sizeDisplay {} {
    global play view
    set width [expr {int([video width] * $view(zoom))}]
    set height [expr {int([video height] * $view(zoom))}]
    foreach canvas [list $play(canv) $play(pcanv) $play(xpcanv)] {
        $canvas configure -width $width -height $height
    }
}

# View > Size +, Size reset, Size -: fact 1 or -1 changes the zoom by one
# (to the next whole zoom after a fitted one), 0 sets it back to 1. The
# window then takes the size it needs again.
proc view_resize_fn {fact} {
    global view top_w
    if {$fact > 0} {
        set zoom [expr {int(floor($view(zoom))) + $fact}]
        if {$zoom > [maxZoom]} {
            bell
            return
        }
    } elseif {$fact < 0} {
        set zoom [expr {max(1, int(ceil($view(zoom))) + $fact)}]
    } else {
        set zoom 1
    }
    wm geometry $top_w ""
    setZoom $zoom
}

# Shows the movie at zoom (a whole number, or a fraction when fitted).
proc setZoom {zoom} {
    runGuarded {
        applyZoom $zoom
    }
}

proc applyZoom {zoom} {
    global view play open_cmd
    set grid [gridOff]
    set view(zoom) $zoom
    sizeDisplay
    update
    if {$play(use_xplayer)} {
        xplayer zoom $view(zoom)
    }
    video $open_cmd out_image $view(zoom)
    Player::setV $play(v)
    gridRestore $grid
    saveWindowState
}

# View > Fit to window: the largest zoom (in hundredths) at which the
# picture fills the room the window gives it.
proc view_fit_fn {} {
    global view
    set zoom [fitZoom]
    if {$zoom > 0 && $zoom != $view(zoom)} { setZoom $zoom }
}

proc fitZoom {} {
    global play view
    update idletasks
    set top [winfo toplevel $play(canv)]
    set other [displayMargins]
    set width [expr {[winfo width $top] - [lindex $other 0]}]
    set height [expr {[winfo height $top] - [lindex $other 1]}]
    set zoom [expr {min(double($width) / [video width], double($height) / [video height])}]
    expr {max(0.25, floor($zoom * 100) / 100.0)}
}

# The room the window holding the display takes besides the picture, across
# and down.
proc displayMargins {} {
    global play view
    set top [winfo toplevel $play(canv)]
    set pictureWidth [expr {int([video width] * $view(zoom))}]
    set pictureHeight [expr {int([video height] * $view(zoom))}]
    list [expr {max(0, [winfo reqwidth $top] - $pictureWidth)}] \
        [expr {max(0, [winfo reqheight $top] - $pictureHeight)}]
}

# View > Full screen: the window over the whole screen (through the window
# manager, and by its size where there is none) with the picture fitted,
# or back to the size it asks for.
proc view_fullscreen_fn {} {
    global play view
    set top [winfo toplevel $play(canv)]
    set view(fullscreen) [expr {!$view(fullscreen)}]
    wm attributes $top -fullscreen $view(fullscreen)
    if {$view(fullscreen)} {
        wm geometry $top [winfo screenwidth $top]x[winfo screenheight $top]+0+0
    }
    update
    if {![movieLoaded]} { return }
    if {$view(fullscreen)} {
        view_fit_fn
    } else {
        view_resize_fn 0
    }
}

# A window the user made larger or smaller shows the picture fitted to it.
# Its children's events reach this binding too: only the window's own count.
# A size the window asked for (after Size +, say) is no resize by the user.
proc displayResized {window} {
    global top_w
    if {$window ne $top_w || ![movieLoaded]} { return }
    after cancel displayFitLater
    after idle displayFitLater
}

proc displayFitLater {} {
    global top_w
    # Only a size the user chose, not the one the window asked for.
    if {[winfo width $top_w] == [winfo reqwidth $top_w]
        && [winfo height $top_w] == [winfo reqheight $top_w]} {
        return
    }
    view_fit_fn
}

# The largest whole zoom at which the window holding the display stays on
# the screen, title bar included (at least 1).
proc maxZoom {} {
    global play
    update idletasks
    set top [winfo toplevel $play(canv)]
    lassign [displayMargins] otherWidth otherHeight
    set screenWidth [expr {[winfo screenwidth $top] - 16}]
    set screenHeight [expr {[winfo screenheight $top] - 32}]
    set byWidth [expr {($screenWidth - $otherWidth) / [video width]}]
    set byHeight [expr {($screenHeight - $otherHeight) / [video height]}]
    expr {max(1, min($byWidth, $byHeight))}
}

# Switches the macroblock grid off; answers whether it was on.
proc gridOff {} {
    global view
    set was $view(canvgrid)
    if {$was} {
        set view(canvgrid) 0
        info_grid_fn
    }
    return $was
}

proc gridRestore {was} {
    global view
    if {$was} {
        set view(canvgrid) 1
        info_grid_fn
    }
}

# View > Detach / Attach: moves the display between the main window and the
# window .tpict.
proc view_detach_fn {} {
    runGuarded {
        global play view pict_w top_w view_w product
        if {$play(use_xplayer)} {
            xplayer close
            xplayer quit
        }
        set grid [gridOff]
        set oldPlace $pict_w
        set oldCanvas $play(canv)
        set oldPictures [list $play(pcanv) $play(xpcanv)]
        if {$view(attach)} {
            toplevel .tpict -visual [getBestVisual]
            wm title .tpict $product(title)
            wm resizable .tpict 0 0
            wm protocol .tpict WM_DELETE_WINDOW {blink_window .tpict}
            set pict_w .tpict
            $view_w.menu entryconfigure 4 -label Attach
            set view(attach) 0
        } else {
            set pict_w $top_w.pict
            $view_w.menu entryconfigure 4 -label Detach
            set view(attach) 1
        }
        createDisplayWidget [expr {int([video width] * $view(zoom))}] \
            [expr {int([video height] * $view(zoom))}]
        if {!$view(attach)} {
            placeBeside .tpict $top_w
        }
        foreach canvas [list $oldCanvas {*}$oldPictures] {
            $canvas configure -height 0
        }
        update
        destroy $oldCanvas
        if {$oldPlace eq ".tpict"} {
            destroy .tpict
        }
        gridRestore $grid
    }
}

# Puts window w to the right of window other, as far as the screen allows.
proc placeBeside {w other} {
    update idletasks
    set x [expr {[winfo rootx $other] + [winfo width $other] + 8}]
    set x [expr {max(0, min($x, [winfo screenwidth $w] - [winfo reqwidth $w]))}]
    wm geometry $w +$x+[winfo rooty $other]
}

# --- Playback rate and volume ------------------------------------------------

proc set_frame_rate_fn {rate} {
    global play
    if {$play(use_xplayer)} {
        xplayer setRate $rate
    }
}

proc set_volume_fn {volume} {
    global play
    # The player panel's Mute box keeps the sound off whatever the volume.
    if {[info exists play(muted)] && $play(muted)} { set volume 0 }
    if {$play(use_xplayer)} {
        xplayer setVolume $volume
    }
}

proc reset_frame_rate_fn {} {
    global pb_frame_rate pb_nom_frame_rate
    set pb_frame_rate $pb_nom_frame_rate
    set_frame_rate_fn $pb_frame_rate
}

# View > Playback properties: volume and requested frame rate.
proc view_play_properties_fn {} {
    global product
    set w .view_display_properties_w
    if {![openOnce $w $product(title)]} {
        return
    }
    scale $w.volume -orient horizontal -label "Volume control" -from 0 -to 1 \
        -resolution 0.05 -showvalue 0 -length 50m -variable pb_volume -command set_volume_fn
    frame $w.sep -height 2 -borderwidth 1 -relief sunken
    scale $w.rate -orient horizontal -label "Requested frame rate" -from 1 -to 120 \
        -resolution 0.01 -showvalue 1 -length 50m -variable pb_frame_rate \
        -command set_frame_rate_fn
    button $w.reset -text Reset -command reset_frame_rate_fn
    pack $w.volume -padx 10 -pady 5
    pack $w.sep -fill x -padx 5
    pack $w.rate -padx 10 -pady 5
    pack $w.reset -pady 5
}

# --- Start screen ------------------------------------------------------------

# The logo and the copyright line on the picture canvas. Stops at the first
# failure (for instance a missing picture) with what it has drawn.
proc draw_logo_screen {} {
    global play product
    image create photo cinelle_logo_mid -file "$product(home_path)/lib/logo_mid.gif"
    set x [expr {[$play(pcanv) cget -width] / 2}]
    set y [expr {[$play(pcanv) cget -height] * 2 / 5}]
    $play(pcanv) create image $x $y -image cinelle_logo_mid -tags flash_tag
    $play(pcanv) create text $x [expr {$y + 150}] -text $product(copyright) -fill white \
        -anchor center -font "Helvetica -11 normal" -tags logo
}
