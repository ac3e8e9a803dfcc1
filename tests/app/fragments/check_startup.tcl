# Test fragment appended to the GUI script: reports the start-up state on
# standard output from inside the event loop, then quits through the File
# menu, as a user would (stub_dialogs.tcl confirms). A failure ends the
# program with status 3.
rename mpegTclCleanUp cinelle_cleanup
proc mpegTclCleanUp {} {
    puts "cleanup called"
    cinelle_cleanup
}
proc check_startup {} {
    global argc argv argv0 tcl_interactive product fname play file_w menu_w
    update
    puts "argc=$argc"
    puts "argv=$argv"
    puts "argv0=$argv0"
    puts "tcl_interactive=$tcl_interactive"
    foreach key {build_date home_path major_version_number minor_version_number name title version} {
        puts "product($key)=$product($key)"
    }
    puts "send=[llength [info commands send]]"
    puts "root=[wm state .]"
    puts "main=[wm state .tDisplay] [wm title .tDisplay]"
    set menus {}
    foreach button [pack slaves $menu_w] {
        lappend menus [$button cget -text]
    }
    puts "menus=$menus"
    puts "colours=[.tDisplay cget -background] [$file_w cget -foreground] [expr {[info exists play(bg)] ? $play(bg) : "-"}]"
    puts "movie=$fname open=$play(open) frames=[expr {$play(open) ? [video nFrames] : 0}]"
    puts "commands=[llength [info commands video]][llength [info commands replaceExt]]"
    # The GUI bitmaps, each drawn on a canvas with its size.
    canvas .bitmapCheck
    set sizes {}
    foreach name {film1 film2 film3 film4 sprocket loop goBEG goBBB goBB goB stop goF goFF goFFF goEND goIN goOUT goFULL} {
        lassign [.bitmapCheck bbox [.bitmapCheck create bitmap 0 0 -bitmap $name -anchor nw]] x0 y0 x1 y1
        lappend sizes $name=[expr {$x1 - $x0}]x[expr {$y1 - $y0}]
    }
    destroy .bitmapCheck
    puts "bitmaps=$sizes"
    puts "player=[player init 0 999 1000 300 400 400] [player v_to_f 999]"
    flush stdout
    $file_w.menu invoke Quit
}
after idle {
    if {[catch check_startup message]} {
        puts "check failed: $message"
        exit 3
    }
}
