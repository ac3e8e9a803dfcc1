# Drag and drop: a movie dropped on the main window is loaded, as through
# File > Load movie. It needs Tk's tkdnd package (Debian package tkdnd);
# without it the window takes no drops and everything else works.

proc dropSetUp {top} {
    if {[catch {package require tkdnd}]} { return 0 }
    if {[catch {tkdnd::drop_target register $top DND_Files}]} { return 0 }
    bind $top <<Drop:DND_Files>> {dropMovie %D}
    return 1
}

# Loads the first file of a drop (a list of files); answers the action for
# the source program: copy when the file is taken, refuse_drop otherwise.
proc dropMovie {files} {
    global play
    set file [lindex $files 0]
    if {$file eq "" || ![file isfile $file]} { return refuse_drop }
    if {$play(open) && $play(playing)} {
        Player::stop
        return refuse_drop
    }
    # After the drop has ended: the load's dialogs must not run inside it.
    after idle [list dropLoad $file]
    return copy
}

proc dropLoad {file} {
    if {![Undo::mayDiscard shots]} { return }
    runGuarded {
        readMpeg $file
    }
}

set dropEnabled [dropSetUp $top_w]
