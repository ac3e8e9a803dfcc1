# The player panel: the master strip (the whole movie) with the selected clip,
# the focus strip (the clip stretched) with the current-frame cursor, the clip
# buttons with the frame entry, and the transport buttons. The player command
# maps between frames (v), points (p) and x positions on the master (f) and
# focus (z) strips; frames are shown through the procedure in the state's
# goTo, and played in real time through xplayer when it is in use.
#
# The state is the global array named by play_name ("play"); its keys are
# described where they are set.

namespace eval Player {
    variable play_name play
    variable base_name ""
    # Colours of the loop button while auto repeat is off.
    variable off_bg ""
    variable off_abg ""
}

# Links the state array as var in the caller.
proc Player::state {} {
    variable play_name
    uplevel 1 [list upvar #0 $play_name var]
}

proc Player::clamp {x low high} {
    expr {$x < $low ? $low : ($x > $high ? $high : $x)}
}

# Builds the panel in base with name as the state array.
proc Player::newWindow {base name} {
    variable play_name
    variable base_name
    set play_name $name
    set base_name $base
    state
    foreach {key value} {
        fwidth 300 fheight 20 fstipple film1
        zwidth 400 zheight 40 zstipple film3
        fg orange bg gray txfg black is_looping 0 muted 0 timecode ""
    } {
        if {![info exists var($key)]} {
            set var($key) $value
        }
    }
    defaultRange
    set var(p) 0
    set var(v) $var(vmin)
    set var(stop) 0
    set var(playing) 0
    set var(path) $base.canv
    set var(loop_button) $base.fn.bx0
    canvas $var(path) -width [expr {max($var(fwidth), $var(zwidth))}] \
        -height [expr {40 + 2 * $var(fheight) + $var(zheight)}] \
        -borderwidth 0 -highlightthickness 0 -background $var(bg) -relief sunken
    pack $var(path) -pady 5
    drawBars
    drawButtons
}

# The value range is the whole movie unless set.
proc Player::defaultRange {} {
    state
    if {![info exists var(vmin)]} {
        set var(vmin) 0
    }
    if {![info exists var(vmax)]} {
        set var(vmax) [expr {$var(npts) - 1}]
    }
}

proc Player::drawBars {} {
    state
    set c $var(path)
    set width [$c cget -width]
    set var(fx0) [expr {($width - $var(fwidth)) / 2}]
    set var(fy0) 40
    set var(fx1) [expr {$var(fx0) + $var(fwidth)}]
    set var(fy1) [expr {$var(fy0) + $var(fheight)}]
    $c create rectangle $var(fx0) $var(fy0) $var(fx1) $var(fy1) -fill black -outline "" \
        -stipple $var(fstipple) -tags fbar
    $c bind fbar <Button-1> {Player::cf_1down %x}
    $c bind fbar <B1-Motion> {Player::cf_1drag %x}
    $c bind fbar <ButtonRelease-1> Player::cf_up
    $c bind fbar <Button-2> {Player::cf_2down %x}
    $c bind fbar <B2-Motion> {Player::cf_2drag %x}
    $c bind fbar <ButtonRelease-2> Player::cf_up
    $c bind fbar <Shift-Button-1> {Player::cf_3down %x}
    $c bind fbar <Shift-B1-Motion> {Player::cf_3drag %x}
    $c bind fbar <Control-Button-1> {Player::cf_2down %x}
    $c bind fbar <Control-B1-Motion> {Player::cf_2drag %x}
    $c bind fbar <Button-3> Player::cf_reset
    $c bind fbar <ButtonRelease-3> Player::cf_up

    set var(zx0) [expr {($width - $var(zwidth)) / 2}]
    set var(zy0) [expr {$var(fy0) + 2 * $var(fheight)}]
    set var(zx1) [expr {$var(zx0) + $var(zwidth)}]
    set var(zy1) [expr {$var(zy0) + $var(zheight)}]
    set box [list $var(zx0) $var(zy0) $var(zx1) $var(zy1)]
    $c create rectangle {*}$box -fill black -outline "" -stipple gray75 -tags zbar
    $c create rectangle {*}$box -fill orange4 -outline "" -stipple $var(zstipple) -tags zbar
    # The cursor lies on the focus strip and answers the pointer like it.
    foreach tag {zbar ptag} {
        $c bind $tag <Button-1> {Player::cz_down %x}
        $c bind $tag <B1-Motion> {Player::cz_down %x}
        $c bind $tag <ButtonRelease-1> Player::cz_up
    }
}

proc Player::drawButtons {} {
    variable base_name
    variable play_name
    state
    set fn [frame $base_name.fn]
    bubbleButton $fn.goFULL goFULL "Reset" {Player::cf_reset; Player::cf_up}
    bubbleButton $fn.goIN goIN "Select Clip Start" Player::set_v0
    entry $fn.entry -width 8 -textvariable ${play_name}(v)
    bind $fn.entry <Return> Player::set_v
    bind $fn.entry <KP_Enter> Player::set_v
    # The time of the current frame beside its number.
    label $fn.time -width 11 -anchor w -textvariable ${play_name}(timecode)
    bubbleButton $fn.goOUT goOUT "Select Clip End" Player::set_v1
    bubbleButton $var(loop_button) loop "Auto Repeat" Player::toggleLoop
    # The button's own release would raise it again.
    bind $var(loop_button) <ButtonRelease-1> Player::showLoop
    checkbutton $fn.mute -text Mute -variable ${play_name}(muted) -command Player::applyMute
    pack $fn.goFULL $fn.goIN $fn.entry $fn.time $fn.goOUT $var(loop_button) $fn.mute \
        -side left -padx 2
    trace remove variable var(v) write Player::showTime
    trace add variable var(v) write Player::showTime
    Player::showTime
    pack $fn -pady 2

    set but [frame $base_name.but]
    foreach {button help} {
        goBEG "Go to Start" goBBB "Fast Backwards" goBB "Play Backwards"
        goB "Prev Frame" stop "Stop" goF "Next Frame" goFF "Play Forwards"
        goFFF "Fast Forwards" goEND "Go to End"
    } {
        bubbleButton $but.$button $button $help Player::$button
        pack $but.$button -side left -expand 1 -fill x
    }
    pack $but -fill x -padx 5 -pady 2
}

# The time code of the current frame, for the label beside the entry.
proc Player::showTime {args} {
    state
    if {[string is integer -strict $var(v)] && [info commands timeCode] ne ""
        && ![catch {timeCode $var(v)} code]} {
        set var(timecode) $code
    }
}

# The mute box: the sound off, or back at the volume set.
proc Player::applyMute {} {
    global pb_volume
    state
    set_volume_fn $pb_volume
}

# Back to the whole movie: a new mapping, the whole movie selected.
proc Player::reset {} {
    state
    defaultRange
    player init $var(vmin) $var(vmax) $var(npts) $var(fwidth) $var(zwidth) \
        [$var(path) cget -width]
    set var(p) 0
    set var(v) $var(vmin)
    cf_reset
}

# Frame v of the movie as the current frame; setExtend also widens the clip
# to it when it lies outside.
proc Player::setV {v} {
    cz_moveto_v $v
}

proc Player::setExtend {v} {
    state
    set var(v) $v
    set var(p) [player v_to_p $v]
    if {$v < $var(v0)} {
        set_v0
    } elseif {$v > $var(v1)} {
        set_v1
    } else {
        cf_up
    }
}

# --- The clip on the master strip ---------------------------------------------

# Reads the selected clip back from the mapping. A movie of one frame maps
# the strip's end past its last frame: its clip stays that one frame.
proc Player::readClip {} {
    state
    if {[player get_v1] > $var(vmax)} {
        player set_v1 $var(vmax)
    }
    foreach key {p0 p1 v0 v1 f0 f1} {
        set var($key) [player get_$key]
    }
}

# Draws the clip on the master strip, its numbers, and the link to the focus
# strip.
proc Player::redraw_fbar {} {
    state
    set c $var(path)
    $c delete ztag ttag ltag
    $c create rectangle $var(f0) $var(fy0) $var(f1) $var(fy1) -fill $var(fg) -outline "" \
        -tags ztag
    $c lower ztag
    set y [expr {$var(fy0) - 2}]
    $c create text $var(f0) $y -text $var(v0) -anchor se -font "Helvetica 8" \
        -fill $var(txfg) -tags ttag
    $c create text $var(f1) $y -text $var(v1) -anchor sw -font "Helvetica 8" \
        -fill $var(txfg) -tags ttag
    $c create polygon $var(f0) $var(fy1) $var(zx0) $var(zy1) $var(zx1) $var(zy1) \
        $var(f1) $var(fy1) -fill darkgreen -tags ltag
    foreach {x0 y0 x1 y1} [list \
        $var(f0) $var(fy0) $var(zx0) $var(zy0) $var(f0) $var(fy1) $var(zx0) $var(zy1) \
        $var(f1) $var(fy0) $var(zx1) $var(zy0) $var(f1) $var(fy1) $var(zx1) $var(zy1)] {
        $c create line $x0 $y0 $x1 $y1 -fill green -tags ltag
    }
    $c raise zbar ltag
    $c raise fbar ltag
    $c raise ptag
}

# Button 1: the clip runs between the press and the pointer.
proc Player::cf_1down {f} {
    state
    set var(lastf) $f
    cf_1drag $f
}

proc Player::cf_1drag {f} {
    state
    set f [clamp $f $var(fx0) $var(fx1)]
    player set_f0 [expr {min($f, $var(lastf))}]
    player set_f1 [expr {max($f, $var(lastf))}]
    readClip
    redraw_fbar
    set var(v) $var(v0)
    set var(p) $var(p0)
}

# Button 2 (or Control-button 1): moves the whole clip, within the strip.
proc Player::cf_2down {f} {
    state
    set var(lastf2) $f
}

proc Player::cf_2drag {f} {
    state
    set df [expr {$f - $var(lastf2)}]
    set var(lastf2) $f
    set f0 [expr {$var(f0) + $df}]
    set f1 [expr {$var(f1) + $df}]
    if {$df > 0 && $var(f1) < $var(fx1)} {
        if {$f1 > $var(fx1)} {
            incr f0 [expr {$var(fx1) - $f1}]
            set f1 $var(fx1)
        }
    } elseif {$df < 0 && $var(f0) > $var(fx0)} {
        if {$f0 < $var(fx0)} {
            incr f1 [expr {$var(fx0) - $f0}]
            set f0 $var(fx0)
        }
    } else {
        return
    }
    cf_1down $f0
    cf_1drag $f1
}

# Shift-button 1: moves the end of the clip nearer to the press.
proc Player::cf_3down {f} {
    state
    foreach key {f0 f1 v0 v1} {
        set var(old$key) $var($key)
    }
    set var(df0) [expr {abs($f - $var(f0))}]
    set var(df1) [expr {abs($f - $var(f1))}]
    cf_3drag $f
}

# The moved end becomes the current frame; the other end keeps its frame.
proc Player::cf_3drag {f} {
    state
    set f [clamp $f $var(fx0) $var(fx1)]
    if {$var(df0) < $var(df1)} {
        set f [expr {min($f, $var(oldf1))}]
        player set_f0 $f
        player set_f1 $var(oldf1)
        player set_v1 $var(oldv1)
        readClip
        set var(v) $var(v0)
        set var(p) $var(p0)
    } else {
        set f [expr {max($f, $var(oldf0))}]
        player set_f0 $var(oldf0)
        player set_f1 $f
        player set_v0 $var(oldv0)
        readClip
        set var(v) $var(v1)
        set var(p) $var(p1)
    }
    redraw_fbar
}

# Release: a clip of one frame grows to two (towards the front at the end of
# the movie), unless the movie has only that frame; otherwise the current
# frame is shown and any playback stops.
proc Player::cf_up {} {
    state
    if {$var(v0) == $var(v1) && $var(vmax) > $var(vmin)} {
        if {$var(v0) < $var(vmax)} {
            set var(v) [expr {$var(v1) + 1}]
            set_v1
        } else {
            set var(v) [expr {$var(v0) - 1}]
            set_v0
        }
        return
    }
    cz_moveto_p $var(p)
    stop
}

# Button 3 and Reset: the whole movie, auto repeat off, the nominal rate.
proc Player::cf_reset {} {
    global pb_nom_frame_rate pb_frame_rate pb_volume
    state
    if {$var(is_looping)} {
        toggleLoop
    }
    cf_1down $var(fx0)
    cf_1drag $var(fx1)
    set pb_nom_frame_rate [video frameRate]
    set pb_frame_rate $pb_nom_frame_rate
    set_frame_rate_fn $pb_frame_rate
    set_volume_fn $pb_volume
}

# --- The frame entry and the clip buttons --------------------------------------

# Makes the entry's text a frame of the movie: answers -1 and puts back the
# current frame when it is not a number, else clamps it and answers 0.
proc Player::clip_v {} {
    state
    set text [string trim $var(v)]
    if {![regexp {^([-+]?)0*([0-9]+)$} $text -> sign digits]} {
        set var(v) [player p_to_v $var(p)]
        return -1
    }
    set var(v) [clamp $sign$digits $var(vmin) $var(vmax)]
    return 0
}

# goIN and goOUT: the clip's start or end at the frame in the entry.
proc Player::set_v0 {} {
    setClipEnd 0
}

proc Player::set_v1 {} {
    setClipEnd 1
}

# Sets the clip's start (end 0) or end (end 1) to the entry's frame, which
# becomes the current frame; a start after the end, or an end before the
# start, is refused.
proc Player::setClipEnd {end} {
    state
    clip_v
    set other [expr {1 - $end}]
    if {($var(v) - $var(v$other)) * ($end ? -1 : 1) > 0} {
        return
    }
    set var(v$end) [player set_v$end $var(v)]
    set var(p$end) [player get_p$end]
    set var(f$end) [player get_f$end]
    set var(p) [player v_to_p $var(v$end)]
    redraw_fbar
    cf_up
}

# Selects the clip from frame in to frame out (within the movie) and shows
# its first frame.
proc Player::selectClip {in out} {
    state
    set var(v) $var(vmax)
    set_v1
    set var(v) $in
    set_v0
    set var(v) $out
    set_v1
    setV $in
}

# Return in the entry: shows the frame typed, widening the clip to it.
proc Player::set_v {} {
    state
    clip_v
    setExtend $var(v)
}

# --- The cursor on the focus strip ------------------------------------------------

# The cursor at z, kept on the strip's last pixel column at its end. The
# line is moved, not drawn anew, so that a drag that began on it goes on.
proc Player::drawCursor {z} {
    state
    set c $var(path)
    set z [clamp $z $var(zx0) [expr {$var(zx1) - 1}]]
    if {[llength [$c find withtag ptag]] == 0} {
        $c create line $z $var(zy0) $z $var(zy1) -fill yellow -tags ptag
    } else {
        $c coords ptag $z $var(zy0) $z $var(zy1)
    }
    set var(cursorz) $z
}

# Button 1 on the focus strip: the frame under the pointer, shown at once; a
# running playback continues from there. A press on the cursor's own column
# keeps its frame (the column may span several frames).
proc Player::cz_down {z} {
    state
    set z [clamp $z $var(zx0) $var(zx1)]
    if {[info exists var(cursorz)] && $z == $var(cursorz)} {
        return
    }
    set var(p) [player z_to_p $z]
    drawCursor [player p_to_z $var(p)]
    set var(v) [player p_to_v $var(p)]
    $var(goTo) $var(v)
    if {$var(use_xplayer) && $var(playing)} {
        xplayer playFrom [lindex [video picOffset $var(p)] 1] $var(p)
    }
}

proc Player::cz_up {} {
    state
    $var(goTo) $var(v)
}

proc Player::cz_moveto_p {p} {
    state
    set var(p) $p
    drawCursor [player p_to_z $p]
    set var(v) [player p_to_v $p]
    update
    $var(goTo) $var(v)
}

proc Player::cz_moveto_v {v} {
    state
    drawCursor [player v_to_z $v]
    set var(v) $v
    set var(p) [player v_to_p $v]
    update
    $var(goTo) $var(v)
}

# --- Auto repeat ----------------------------------------------------------------

proc Player::toggleLoop {} {
    variable off_bg
    variable off_abg
    state
    set button $var(loop_button)
    if {$var(is_looping)} {
        set var(is_looping) 0
        $button configure -background $off_bg -activebackground $off_abg
    } else {
        set off_bg [$button cget -background]
        set off_abg [$button cget -activebackground]
        set var(is_looping) 1
        $button configure -background red -activebackground #ff8080
    }
    # Told whether or not it plays (a build without the player has none).
    if {[info commands xplayer] ne ""} {
        xplayer setLoop $var(is_looping)
    }
    showLoop
}

# The loop button is sunk while auto repeat is on.
proc Player::showLoop {} {
    state
    $var(loop_button) configure -relief [expr {$var(is_looping) ? "sunken" : "raised"}]
}

# --- Transport buttons ----------------------------------------------------------

# Runs a transport action in the caller's scope; any button pressed while one
# runs stops it instead.
proc Player::transport {script} {
    state
    if {$var(playing)} {
        halt
        return
    }
    set var(playing) 1
    set var(stop) 0
    showPlaying
    try {
        uplevel 1 $script
    } finally {
        set var(playing) 0
        set var(stop) 0
        showPlaying
    }
}

# The transport buttons show whether something plays: Stop is sunk while
# nothing does, Play Forwards while it plays.
proc Player::showPlaying {} {
    variable base_name
    state
    set but $base_name.but
    if {![winfo exists $but.goFF]} { return }
    $but.goFF configure -relief [expr {$var(playing) ? "sunken" : "raised"}]
}

# Asks the running action to stop; pauses the real-time player.
proc Player::halt {} {
    state
    if {$var(use_xplayer) && [xplayer isPlaying]} {
        xplayer pause
        update
    }
    set var(stop) 1
}

proc Player::stop {} {
    state
    transport {
        halt
    }
}

proc Player::goBEG {} {
    state
    transport {
        cz_moveto_v $var(v0)
    }
}

proc Player::goEND {} {
    state
    transport {
        cz_moveto_v $var(v1)
    }
}

proc Player::goB {} {
    state
    transport {
        if {$var(p) > $var(p0)} {
            cz_moveto_p [expr {$var(p) - 1}]
        } elseif {$var(is_looping)} {
            cz_moveto_p $var(p1)
        }
    }
}

proc Player::goF {} {
    state
    transport {
        if {$var(p) < $var(p1)} {
            cz_moveto_p [expr {$var(p) + 1}]
        } elseif {$var(is_looping)} {
            cz_moveto_p $var(p0)
        }
    }
}

proc Player::goBB {} {
    state
    transport {
        runPaced -1
    }
}

# Fast backwards and forwards: I pictures at fastSpeed times the frame rate.
proc Player::goBBB {} {
    variable fastSpeed
    state
    transport {
        runPaced -$fastSpeed 1
    }
}

proc Player::goFFF {} {
    variable fastSpeed
    state
    transport {
        runPaced $fastSpeed 1
    }
}

# Play forwards to the clip end: in real time with the player when it is in
# use, else with our decoder at the frame rate.
proc Player::goFF {} {
    state
    transport {
        if {$var(use_xplayer)} {
            playClip
        } else {
            runPaced 1
        }
    }
}

# --- Pacing ---------------------------------------------------------------------

namespace eval Player {
    # Fast Forwards and Fast Backwards move at this multiple of the frame rate.
    variable fastSpeed 8
    # Set by the timer that ends a wait.
    variable tick 0
}

# The clock of playback, in milliseconds.
proc Player::now {} {
    clock milliseconds
}

# Waits ms milliseconds while the window goes on answering the user.
proc Player::waitMs {ms} {
    variable tick
    set id [after [expr {max(1, int($ms))}] [list set ::Player::tick 1]]
    vwait ::Player::tick
    after cancel $id
}

# Frames per second of playback: the requested rate (Playback properties),
# else the movie's, else 25.
proc Player::playRate {} {
    global pb_frame_rate
    if {[string is double -strict $pb_frame_rate] && $pb_frame_rate > 0} {
        return $pb_frame_rate
    }
    set rate [video frameRate]
    expr {[string is double -strict $rate] && $rate > 0 ? $rate : 25.0}
}

# Plays with our decoder from the current point at speed times the frame
# rate (negative: backwards), only I pictures when iOnly, until stopped. The
# frame shown is the one the clock has reached: a slow decode skips frames
# instead of slowing the movie down. Past the clip's end in that direction
# it goes on from the other end with auto repeat, else it stops at that end.
proc Player::runPaced {speed {iOnly 0}} {
    state
    set perSecond [expr {[playRate] * $speed}]
    set from $var(p)
    set start [now]
    while {!$var(stop)} {
        set moved [expr {int(([now] - $start) * $perSecond / 1000.0 + 1e-6 * $speed)}]
        set target [expr {$from + $moved}]
        if {$target > $var(p1) || $target < $var(p0)} {
            set end [expr {$speed > 0 ? $var(p1) : $var(p0)}]
            if {!$var(is_looping)} {
                if {$var(p) != $end} { cz_moveto_p $end }
                break
            }
            set from [expr {$speed > 0 ? $var(p0) : $var(p1)}]
            set start [now]
            cz_moveto_p $from
            continue
        }
        if {$iOnly} { set target [pacedIFrame $target $speed] }
        if {$target != $var(p)} { cz_moveto_p $target }
        # The clock reaches the next frame after this wait.
        set due [expr {$start + (abs($moved) + 1) * 1000.0 / abs($perSecond)}]
        waitMs [expr {max(1, $due - [now])}]
    }
}

# Steps one point at a time up to target at the frame rate, showing every
# frame, until stopped.
proc Player::stepTo {target} {
    state
    set period [expr {1000.0 / [playRate]}]
    set start [now]
    set shown 0
    while {$var(p) < $target && !$var(stop)} {
        cz_moveto_p [expr {$var(p) + 1}]
        set due [expr {$start + [incr shown] * $period}]
        if {$due > [now]} { waitMs [expr {$due - [now]}] }
    }
}

# The I picture at or before target in the direction of play (speed's sign),
# kept within the clip; target itself when there is none.
proc Player::pacedIFrame {target speed} {
    state
    set v [video [expr {$speed > 0 ? "prevIFrame" : "nextIFrame"}] $target]
    if {$v < $var(p0) || $v > $var(p1)} { return $target }
    if {($v - $var(p)) * $speed <= 0} { return $var(p) }
    return $v
}

# Plays the clip with the real-time player from the current point: the frames
# before the next I picture first with our decoder (when play_all_frames is
# on), the rest by the player while the cursor follows; our decoder shows the
# frame where it stopped.
proc Player::playClip {} {
    state
    if {$var(play_all_frames)} {
        set x [video nextIFrame $var(p)]
        if {$x < 0 || $x > $var(p1)} {
            set x $var(p1)
        }
        stepTo [expr {$x - 2}]
        if {$var(stop)} {
            return
        }
        set var(p) $x
    }
    if {$var(p) > $var(p1)} {
        return
    }
    xplayer playFrom [lindex [video picOffset $var(p)] 1] $var(p)
    xplayer clipStart [lindex [video picOffset $var(p0)] 1] $var(p0)
    lassign [video picOffset [expr {$var(p1) + 1}]] - base offset
    xplayer clipEnd [expr {$base + $offset}] $var(p1)
    xplayer play
    update
    # The player's canvas comes up once it shows the first frame: before, it
    # would show black.
    set period [expr {1000.0 / [playRate]}]
    set first $var(p)
    set raised 0
    while {[xplayer isPlaying] && !$var(stop)} {
        waitMs $period
        set shown [xplayer frameNow]
        if {!$raised && $shown >= $first && $shown <= $var(p1)} {
            set raised 1
            set var(raisedAt) $shown
            if {$var(use_2canv)} { raise $var(xpcanv) $var(pcanv) }
        }
        if {$raised} {
            set var(p) $shown
            set var(v) [player p_to_v $var(p)]
            drawCursor [player p_to_z $var(p)]
        }
    }
    set x [xplayer getFrameNum]
    if {$x > $var(p1)} {
        set x $var(p1)
    }
    if {$x > 0} {
        set var(p) $x
    }
    cz_moveto_p $var(p)
    if {$var(use_2canv)} {
        lower $var(xpcanv) $var(pcanv)
    }
}
