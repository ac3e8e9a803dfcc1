# Layout helpers of the main window and the enabling of its menus.

# A thin sunken line across base, with pad pixels above and below.
proc addSeparator {base {pad 5}} {
    set i 0
    while {[winfo exists $base.sep$i]} {
        incr i
    }
    frame $base.sep$i -height 2 -borderwidth 1 -relief sunken
    pack $base.sep$i -fill x -pady $pad
    return $base.sep$i
}

# The frame base.name across the width of base, followed by a separator.
proc addFrame {base name} {
    frame $base.$name
    pack $base.$name -fill x
    addSeparator $base
    return $base.$name
}

# A menu button base.name with its menu, stored in the caller's variable
# <name>_w. Each item adds an entry: {} a separator, {label} a disabled
# entry, {label script} or {label command arg...} a command.
proc addMenuButton {base name lbl {items {}} {side left} {ul 0}} {
    upvar 1 ${name}_w button
    set button $base.$name
    menubutton $button -text $lbl -underline $ul -menu $button.menu
    pack $button -side $side
    set menu [menu $button.menu]
    foreach item $items {
        switch [llength $item] {
            0 { $menu add separator }
            1 { $menu add command -label [lindex $item 0] -state disabled }
            2 { $menu add command -label [lindex $item 0] -command [lindex $item 1] }
            default {
                $menu add command -label [lindex $item 0] -command [lrange $item 1 end]
            }
        }
    }
    return $button
}

proc activateFileMenu {} {
    global file_w
    $file_w.menu entryconfigure "Load movie" -state normal
}

# The entries and menus that need a movie, on or off.
proc setMovieMenus {state} {
    global file_w view_w keyf_w edit_w info_w
    foreach label {"Save snapshot (JPEG)" "Save snapshot (TIFF)"} {
        $file_w.menu entryconfigure $label -state $state
    }
    foreach button [list $view_w $keyf_w $edit_w $info_w] {
        $button configure -state $state
    }
}

proc activateMenus {} {
    setMovieMenus normal
}

proc disableMenus {} {
    setMovieMenus disabled
}
