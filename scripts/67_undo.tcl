# Undo and redo of the shot list and the edit list, and the question before
# unsaved changes are thrown away. Before each change the list's whole state
# is remembered (shot starts with their confidences; the editor's rows):
# undo puts the last remembered state back, redo the one undo replaced. A
# list changed since it was last saved, opened or made is "unsaved".

namespace eval Undo {
    # Remembered states, oldest first: {kind state} each, kind shots or edit.
    variable done {}
    variable undone {}
    # At most this many states are kept.
    variable limit 100
    # Per kind: 1 when the list has changes that are not saved.
    variable unsaved
    array set unsaved {shots 0 edit 0}
}

# The state of a list now.
proc Undo::state {kind} {
    global thmb edit
    if {$kind eq "shots"} {
        if {![movieLoaded] || $thmb(n) == 0} { return {} }
        set shots {}
        for {set i 0} {$i < [clip nShots]} {incr i} {
            lassign [clip get $i] start - confidence
            lappend shots [list $start $confidence]
        }
        return $shots
    }
    if {!$edit(open)} { return {} }
    set rows {}
    for {set row 0} {$row < $edit(nlines)} {incr row} {
        lappend rows [editorRowTexts edit $row]
    }
    return $rows
}

# Called before a change of the list of kind: remembers its state, forgets
# what was undone, and marks the list unsaved.
proc Undo::remember {kind} {
    variable done
    variable undone
    variable limit
    variable unsaved
    lappend done [list $kind [state $kind]]
    if {[llength $done] > $limit} { set done [lrange $done end-[expr {$limit - 1}] end] }
    set undone {}
    set unsaved($kind) 1
}

# Ctrl+Z: the last change undone; the bell when there is none.
proc Undo::undo {} {
    variable done
    variable undone
    step done undone
}

# Ctrl+Shift+Z: the last change undone made again.
proc Undo::redo {} {
    variable done
    variable undone
    step undone done
}

proc Undo::step {fromName toName} {
    global cinelle_busy
    variable $fromName
    variable $toName
    variable unsaved
    upvar 0 $fromName from $toName to
    if {[llength $from] == 0 || $cinelle_busy} {
        bell
        return
    }
    lassign [lindex $from end] kind state
    set from [lrange $from 0 end-1]
    lappend to [list $kind [Undo::state $kind]]
    runGuarded {
        Undo::restore $kind $state
    }
    set unsaved($kind) 1
}

proc Undo::restore {kind state} {
    global edit
    if {$kind eq "edit"} {
        createEditWidget
        edit_new_fn edit
        foreach row $state {
            editorSetRow edit $edit(nlines) $row
            incr edit(nlines)
            editorDrawNewRow edit $edit(nlines)
        }
        editorRefresh edit
        return
    }
    if {![movieLoaded]} { return }
    Thumbnails::deleteAll
    clip new
    if {[llength $state] == 0} { return }
    foreach shot $state {
        lassign $shot start confidence
        if {$start != 0} { clip addShot $start $confidence }
    }
    keyfNewStrip
    foreach shot $state {
        keyfAddFrame [lindex $shot 0]
    }
}

# The list of kind is as saved (after a save, an open, a new movie).
proc Undo::saved {kind} {
    variable unsaved
    set unsaved($kind) 0
}

# The shot list's history ends with its movie.
proc Undo::forgetShots {} {
    variable done
    variable undone
    set done [lsearch -all -inline -index 0 -not -exact $done shots]
    set undone [lsearch -all -inline -index 0 -not -exact $undone shots]
    Undo::saved shots
}

# Asks before unsaved changes of the lists of kinds are thrown away;
# answers 1 when they may be (or there are none).
proc Undo::mayDiscard {kinds {action ""}} {
    variable unsaved
    set names {}
    foreach kind $kinds {
        if {$unsaved($kind)} {
            lappend names [dict get {shots "shot list" edit "edit list"} $kind]
        }
    }
    if {[llength $names] == 0} { return 1 }
    set what [join $names " and the "]
    set text "The $what [expr {[llength $names] > 1 ? "have" : "has"}] changes that are not saved. Discard them$action?"
    expr {[confirmPopup $text] == 0}
}
