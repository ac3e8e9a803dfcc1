# Message boxes, the scrolling information window and the window blink.

# A modal message box titled with the product title and one OK button;
# answers the box's answer.
proc errorPopup {msg {icon error}} {
    global product
    tk_messageBox -title $product(title) -icon $icon -type ok -message $msg
}

# A modal OK/Cancel question with a warning icon; default is "cancel", or
# "yes" (or "ok") for OK. Answers 0 for OK and 1 otherwise.
proc confirmPopup {msg {default cancel}} {
    global product
    if {$default eq "yes"} {
        set default ok
    }
    set answer [tk_messageBox -title $product(title) -icon warning -type okcancel \
        -default $default -message $msg]
    expr {$answer eq "ok" ? 0 : 1}
}

# Creates the fixed-size toplevel w with the title, unless it exists already;
# answers 1 when it was created, 0 when it was there (windows that exist once).
proc openOnce {w title} {
    if {[winfo exists $w]} {
        return 0
    }
    toplevel $w
    wm title $w $title
    wm resizable $w 0 0
    return 1
}

# Appends msg to the scrolling text window w (created with the title when it
# does not exist yet) and shows the end of the text. The user can clear the
# text or close the window; everything appended stays until then.
proc msgPopup {w msg {title ""}} {
    if {![winfo exists $w]} {
        msgPopupCreate $w $title
    }
    set text $w.f.text
    $text configure -state normal
    $text insert end $msg
    $text configure -state disabled
    $text see end
}

proc msgPopupCreate {w title} {
    toplevel $w
    wm title $w $title
    frame $w.b
    button $w.b.clear -text "Clear" -command [list msgPopupClear $w]
    button $w.b.close -text "Close" -command [list destroy $w]
    pack $w.b.clear $w.b.close -side left -expand 1 -padx 4 -pady 4
    pack $w.b -side bottom -fill x
    frame $w.f
    text $w.f.text -font "Courier 10" -wrap none -setgrid 1 -height 32 \
        -yscrollcommand [list $w.f.sb set] -state disabled
    scrollbar $w.f.sb -orient vertical -command [list $w.f.text yview]
    pack $w.f.sb -side right -fill y
    pack $w.f.text -side left -fill both -expand 1
    pack $w.f -side top -fill both -expand 1
}

proc msgPopupClear {w} {
    $w.f.text configure -state normal
    $w.f.text delete 1.0 end
    $w.f.text configure -state disabled
}

# Printed records of the core (sequence, GOP, picture and macroblock
# headers) arrive here and are collected in the information window.
proc my_print_msg {text} {
    global product
    msgPopup .pictureInfo $text "$product(title) Info"
}

# Rings the bell and flashes the window count times: 50 ms in the colour,
# 50 ms in its own background (used to refuse closing a window).
proc blink_window {w {count 1} {colour white}} {
    if {![winfo exists $w]} {
        return
    }
    set background [$w cget -background]
    for {set i 0} {$i < $count} {incr i} {
        bell
        foreach shade [list $colour $background] {
            if {![winfo exists $w]} {
                return
            }
            $w configure -background $shade
            update
            after 50
        }
    }
}
