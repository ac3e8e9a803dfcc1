# The screenshots of the manual, taken inside the program (tools/make_screenshots.sh
# runs it with script=). Environment: SHOTS_OUT (folder for the PNG files),
# SHOTS_MOVIE (the movie to show), SHOTS_SCHEME (grey or black).

set shots(out) $env(SHOTS_OUT)
set shots(failed) 0

# Dialogs answer at once: file dialogs cancel, message boxes say OK.
proc tk_getOpenFile {args} { return "" }
proc tk_getSaveFile {args} { return "" }
proc tk_messageBox {args} { return ok }

proc settle {ms} {
    set end [expr {[clock milliseconds] + $ms}]
    while {[clock milliseconds] < $end} {
        update
        after 10
    }
}

# Saves what the widget shows as NAME.png, its toplevel raised above the others.
proc grab {w name} {
    global shots
    raise [winfo toplevel $w]
    settle 400
    exec import -silent -window [winfo id $w] [file join $shots(out) $name.png]
}

# Runs one step; a failing step is reported and the others still run.
proc step {name script} {
    global shots errorInfo
    if {[catch {uplevel #0 $script} message]} {
        puts stderr "screenshot step \"$name\" failed: $message\n$errorInfo"
        set shots(failed) 1
    }
}

step "start screen" {
    wm geometry .tDisplay +0+0
    grab .tDisplay start
}

# Selects the clip first..last on the film strips (the end first when the
# clip moves forwards, as a start may not pass the end).
proc selectClip {first last} {
    global play
    set play(v) $last
    Player::set_v1
    set play(v) $first
    Player::set_v0
    set play(v) $last
    Player::set_v1
}

step "movie, shots, clip and editor" {
    readMpeg $env(SHOTS_MOVIE)
    keyf_compute_fn shot
    createEditWidget
    edit_new_fn edit
    selectClip 70 184
    edit_ins_fn edit play
    selectClip 290 389
    edit_ins_fn edit play
    selectClip 0 69
    Player::setV 30
    $thmb(canv) xview moveto 0
    settle 500
    grab .tDisplay main
    # Quick help's picture of the main window, scaled so that its panels stand
    # beside the captions (menu bar at 10, display 50 ... editor at 260).
    exec convert [file join $shots(out) main.png] -resize x300 \
        [file join $product(home_path) lib gui_$env(SHOTS_SCHEME).gif]
}

step "panels" {
    grab $play_w player
    grab $thmb_w shots
    grab .tDisplay.edit editor
}

step "information window and grid" {
    Player::setV 0
    set view(canvgrid) 1
    info_grid_fn
    info_seq_fn
    info_pic_fn
    info_mb_fn 120 88
    wm geometry .pictureInfo +0+0
    .pictureInfo.f.text yview moveto 0
    grab .pictureInfo info
    grab $pict_w display_grid
    set view(canvgrid) 0
    info_grid_fn
    destroy .pictureInfo
    Player::setV 30
}

step "help windows" {
    help_quick_fn
    wm geometry .help_quick_w +0+0
    .help_quick_w.text yview [.help_quick_w.text search "Clip Control" 1.0]
    grab .help_quick_w quickhelp_buttons
    destroy .help_quick_w
    foreach {proc w name} {help_quick_fn .help_quick_w quickhelp help_about_fn .help_about_w about} {
        $proc
        wm geometry $w +0+0
        grab $w $name
        destroy $w
    }
}

step "progress window" {
    Progress::popup 100 "Generating index ..." $product(title)
    Progress::update 40
    wm geometry .tIndex +0+0
    grab .tIndex progress
    Progress::close
}

step "slide show" {
    SlideShow::create "  $product(name) Overview" cinelle_slide
    wm geometry .slidew +0+0
    grab .slidew slides
    SlideShow::exit
}

step "buttons" {
    toplevel .buttons
    wm geometry .buttons +0+0
    foreach bitmap {goFULL goIN goOUT loop goBEG goBBB goBB goB stop goF goFF goFFF goEND} {
        pack [button .buttons.$bitmap -bitmap $bitmap] -side left
    }
    settle 200
    foreach bitmap {goFULL goIN goOUT loop goBEG goBBB goBB goB stop goF goFF goFFF goEND} {
        grab .buttons.$bitmap button_$bitmap
    }
    destroy .buttons
}

mpegTclCleanUp
exit $shots(failed)
