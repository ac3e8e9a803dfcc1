# The edit-list editor: a table of clips (source file, in and out frame, and
# the record-in and record-out frames they get in the output), with buttons
# to insert the player panel's clip, replace, delete and generate the output
# through the copier command; edit lists are read from and written to ".edl"
# files, one line per clip: "path" in out.
#
# State array (named by the caller, "edit" in the program): base, canv (the
# scrolled canvas), canvf (the table frame inside it), nlines (filled rows),
# cur_row (the row the buttons act on), outfile (the proposed output).
# Row y has the entries sf_y, si_y, so_y and the labels ri_y, ro_y; row
# nlines is always there and empty, for typing a new clip.

# Builds the editor in basename; clips come from the player array playname.
proc newEditor {basename name playname} {
    upvar #0 $name edit
    set edit(base) $basename
    set f1 [frame $basename.f1]
    pack $f1 -side top -fill x
    foreach {w label command} [list \
            ins "Insert  clip" [list edit_ins_fn $name $playname] \
            rep "Replace clip" [list edit_rep_fn $name $playname] \
            del "Delete  clip" [list edit_del_fn $name] \
            up "Move up" [list editorMove $name -1] \
            down "Move down" [list editorMove $name 1] \
            gen "Generate output" [list edit_gen_fn $name]] {
        button $f1.$w -text $label -command $command
        pack $f1.$w -side left
    }
    set f2 [frame $basename.f2 -relief flat -borderwidth 2]
    pack $f2 -side top -fill both -expand 1
    frame $f2.title
    # The table sits inside the canvas's border: the titles line up with it.
    pack $f2.title -side top -anchor w -padx 2
    set edit(canv) $f2.canv
    scrollbar $f2.sb -orient vertical -command [list $edit(canv) yview]
    # Seven rows in view; more scroll.
    canvas $edit(canv) -relief sunken -borderwidth 2 -width 300 -height 170 \
        -scrollregion {0 0 550 170} -yscrollcommand [list $f2.sb set] -highlightthickness 0
    bind $edit(canv) <Button-4> {%W yview scroll -1 units}
    bind $edit(canv) <Button-5> {%W yview scroll 1 units}
    pack $f2.sb -side right -fill y
    pack $edit(canv) -side left -fill both -expand 1
    set edit(canvf) [frame $edit(canv).f]
    $edit(canv) create window 0 0 -window $edit(canvf) -anchor nw
    newEditor_2 $name
}

proc newEditor_2 {name} {
    upvar #0 $name edit
    set title $edit(base).f2.title
    foreach {col label width} {0 "src file" 20 1 "src in" 8 2 "src out" 8 4 "rec in" 8 5 "rec out" 8} {
        label $title.l$col -text $label -width $width -relief flat -font "helvetica 10 bold"
        grid $title.l$col -row 0 -column $col
    }
    if {![info exists edit(outfile)]} { set edit(outfile) out.mpg }
    set edit(nlines) 0
    editorDrawNewRow $name 0
    edit_new_fn $name
    update
    editorAlignTitles $name
    $edit(canv) configure -width [expr {[lindex [grid bbox $title 6 0] 0] + 15}]
}

# The title labels take the widths of the table's columns, which hold
# entries in another font.
proc editorAlignTitles {name} {
    upvar #0 $name edit
    set title $edit(base).f2.title
    foreach col {0 1 2 4 5} {
        set width [lindex [grid bbox $edit(canvf) $col 0] 2]
        grid columnconfigure $title $col -minsize $width
    }
    update idletasks
}

proc closeEditor {basename} {
    foreach w [list $basename.f1 $basename.f2] {
        if {[winfo exists $w]} { destroy $w }
    }
    set shrink [frame $basename.shrink -height 0]
    pack $shrink
    update
    destroy $shrink
}

proc editorDrawNewRow {name row} {
    upvar #0 $name edit
    set f $edit(canvf)
    foreach {col prefix width} {0 sf 20 1 si 8 2 so 8} {
        set w [entry $f.${prefix}_$row -width $width -relief groove -font "Helvetica 10 normal" \
                   -highlightcolor blue -highlightthickness 2 -selectbackground orange]
        grid $w -row $row -column $col
        bind $w <Return> [list editorRefresh $name]
        bind $w <Button-1> [list edit_select $name %W]
        bind $w <Double-Button-1> [list editorPlayRow $name %W]
    }
    foreach {col prefix} {4 ri 5 ro} {
        grid [label $f.${prefix}_$row -width 8 -relief groove -font "Helvetica 10 normal"] \
            -row $row -column $col
    }
}

proc editorDestroyRow {name row} {
    upvar #0 $name edit
    foreach prefix {sf si so ri ro} {
        destroy $edit(canvf).${prefix}_$row
    }
}

# The row of a clicked cell becomes the current row.
proc edit_select {name w} {
    upvar #0 $name edit
    set edit(cur_row) [lindex [split $w _] end]
    editorHighlight $name
}

# The current row's cells are shown in a colour of their own.
proc editorHighlight {name} {
    upvar #0 $name edit
    if {![info exists edit(canvf)] || ![winfo exists $edit(canvf)]} { return }
    for {set row 0} {$row <= $edit(nlines)} {incr row} {
        set colour [expr {$row == $edit(cur_row) ? "#fff4b0" : "white"}]
        foreach prefix {sf si so} {
            set w $edit(canvf).${prefix}_$row
            if {[winfo exists $w]} { $w configure -background $colour }
        }
    }
}

# Double click on a row of the loaded movie: its clip is selected and
# played; a row of another movie rings the bell.
proc editorPlayRow {name w} {
    upvar #0 $name edit
    global fname play
    edit_select $name $w
    set row $edit(cur_row)
    if {$row >= $edit(nlines) || ![movieLoaded] || $play(playing)} { return }
    lassign [editorRowTexts $name $row] source in out
    set in [editorFrameNumber $in]
    set out [editorFrameNumber $out]
    if {$source eq "" || [file normalize $source] ne [file normalize $fname] || $in < 0 || $out < $in} {
        bell
        return
    }
    set last [expr {[video nFrames] - 1}]
    Player::selectClip [expr {min($in, $last)}] [expr {min($out, $last)}]
    Player::goFF
}

# Move up (dir -1) and Move down (dir 1): the current row changes places
# with its neighbour and stays the current row.
proc editorMove {name dir} {
    upvar #0 $name edit
    set row $edit(cur_row)
    set other [expr {$row + $dir}]
    if {$row >= $edit(nlines) || $other < 0 || $other >= $edit(nlines)} {
        bell
        return
    }
    Undo::remember edit
    set texts [editorRowTexts $name $row]
    editorSetRow $name $row [editorRowTexts $name $other]
    editorSetRow $name $other $texts
    set edit(cur_row) $other
    editorRefresh $name
    editorHighlight $name
}

proc edit_new_fn {name} {
    upvar #0 $name edit
    for {set row $edit(nlines)} {$row >= 0} {incr row -1} {
        editorDestroyRow $name $row
    }
    if {![info exists edit(outfile)]} { set edit(outfile) out.mpg }
    set edit(nlines) 0
    editorDrawNewRow $name 0
    set edit(cur_row) 0
}

# --- Rows --------------------------------------------------------------------

# The texts of a row's three entries.
proc editorRowTexts {name row} {
    upvar #0 $name edit
    lmap prefix {sf si so} { $edit(canvf).${prefix}_$row get }
}

# Puts file, in and out into a row's entries, the file's end in view.
proc editorSetRow {name row texts} {
    upvar #0 $name edit
    foreach prefix {sf si so} text $texts {
        set w $edit(canvf).${prefix}_$row
        $w delete 0 end
        $w insert 0 $text
    }
    $edit(canvf).sf_$row xview end
}

proc editorShiftDown {name row} {
    upvar #0 $name edit
    for {set r [expr {$edit(nlines) - 1}]} {$r >= $row} {incr r -1} {
        editorSetRow $name [expr {$r + 1}] [editorRowTexts $name $r]
    }
    incr edit(nlines)
    editorDrawNewRow $name $edit(nlines)
}

proc editorShiftUp {name row} {
    upvar #0 $name edit
    for {set r $row} {$r < $edit(nlines)} {incr r} {
        editorSetRow $name $r [editorRowTexts $name [expr {$r + 1}]]
    }
    editorDestroyRow $name $edit(nlines)
    incr edit(nlines) -1
    foreach prefix {ri ro} {
        $edit(canvf).${prefix}_$edit(nlines) configure -text ""
    }
}

proc editorInsert {name row fname in out} {
    upvar #0 $name edit
    if {$row > $edit(nlines)} { set row $edit(nlines) }
    editorShiftDown $name $row
    editorReplace $name $row $fname $in $out
}

# Replacing the empty row fills it; editorRefresh then adds a new empty row.
proc editorReplace {name row fname in out} {
    upvar #0 $name edit
    if {$row > $edit(nlines)} { set row $edit(nlines) }
    editorSetRow $name $row [list $fname $in $out]
    editorRefresh $name
}

proc editorDelete {name row} {
    upvar #0 $name edit
    if {$row >= $edit(nlines)} { return }
    editorShiftUp $name $row
    editorRefresh $name
}

# A frame number typed by the user: decimal digits, blanks around allowed.
# Answers the number, or -1 when the text is not one.
proc editorFrameNumber {text} {
    if {![regexp {^\s*0*(\d+)\s*$} $text -> digits] || [string length $digits] > 10
        || $digits > 2147483647} {
        return -1
    }
    return $digits
}

# Shows row in the table and selects the text of the entry w for mending.
proc editorPointAt {name row w} {
    upvar #0 $name edit
    $w selection range 0 end
    focus $w
    $edit(canv) yview moveto [expr {double($row) / ($edit(nlines) + 1)}]
}

# Checks every filled row and writes the record frames: 0 when the table is
# valid, -1 after telling the user what is wrong. Typing into the empty row
# makes it a filled one.
proc editorRefresh {name} {
    upvar #0 $name edit
    set f $edit(canvf)
    set last $edit(nlines)
    if {[string trim [$f.si_$last get]] ne "" || [string trim [$f.so_$last get]] ne ""} {
        incr edit(nlines)
        editorDrawNewRow $name $edit(nlines)
    }
    set record 0
    for {set row 0} {$row < $edit(nlines)} {incr row} {
        foreach prefix {si so} {
            set frame($prefix) [editorFrameNumber [$f.${prefix}_$row get]]
            if {$frame($prefix) < 0} {
                editorPointAt $name $row $f.${prefix}_$row
                errorPopup "Bad frame number"
                return -1
            }
        }
        if {$frame(si) > $frame(so)} {
            editorPointAt $name $row $f.si_$row
            errorPopup "In frame number larger than out frame number"
            return -1
        }
        set recordOut [expr {$record + $frame(so) - $frame(si)}]
        $f.ri_$row configure -text $record
        $f.ro_$row configure -text $recordOut
        set record [expr {$recordOut + 1}]
    }
    update
    set corner [grid bbox $f 6 [expr {$edit(nlines) + 1}]]
    $edit(canv) configure -scrollregion [list 0 0 [lindex $corner 0] [lindex $corner 1]]
    return 0
}

# The filled rows as {file in out record-out}, after editorRefresh said 0.
proc editorRows {name} {
    upvar #0 $name edit
    set rows {}
    for {set row 0} {$row < $edit(nlines)} {incr row} {
        lassign [editorRowTexts $name $row] file in out
        lappend rows [list $file [editorFrameNumber $in] [editorFrameNumber $out] \
                          [$edit(canvf).ro_$row cget -text]]
    }
    return $rows
}

# --- Buttons -----------------------------------------------------------------

# The loaded movie and the player panel's clip as {file in out}; {} after
# telling the user when no movie is loaded.
proc editorPlayerClip {playname} {
    upvar #0 $playname play
    global fname
    if {![movieLoaded]} {
        errorPopup "Load a movie first"
        return {}
    }
    list $fname $play(v0) $play(v1)
}

proc edit_ins_fn {name playname} {
    upvar #0 $name edit
    set clip [editorPlayerClip $playname]
    if {$clip eq ""} { return }
    Undo::remember edit
    editorInsert $name $edit(cur_row) {*}$clip
    incr edit(cur_row)
    editorHighlight $name
}

proc edit_rep_fn {name playname} {
    upvar #0 $name edit
    set clip [editorPlayerClip $playname]
    if {$clip eq ""} { return }
    Undo::remember edit
    editorReplace $name $edit(cur_row) {*}$clip
}

proc edit_del_fn {name} {
    upvar #0 $name edit
    if {$edit(cur_row) >= $edit(nlines)} { return }
    Undo::remember edit
    editorDelete $name $edit(cur_row)
}

# Edit > New edit list: an empty list, after asking about unsaved changes.
proc editNewList {name} {
    if {![Undo::mayDiscard edit]} { return }
    createEditWidget
    Undo::remember edit
    edit_new_fn $name
    Undo::saved edit
}

# --- Edit-list files ---------------------------------------------------------

proc edit_edl_fn {name cmd} {
    switch -- $cmd {
        open { editorOpenList $name }
        save { editorSaveList $name }
    }
}

# Reads an edit list through the copier's reader, the one `cinelle cut`
# uses: relative names are taken in the list's folder. A list that cannot be
# read leaves the table as it was.
proc editorOpenList {name} {
    upvar #0 $name edit
    if {![Undo::mayDiscard edit]} { return }
    set file [tk_getOpenFile -title "File Picker" -filetypes {{"Edit List Files" {.edl}}}]
    if {$file eq ""} { return }
    set result [copier readList $file rows]
    if {$result ne "OK"} {
        errorPopup $result
        return
    }
    Undo::remember edit
    edit_new_fn $name
    foreach row $rows {
        editorSetRow $name $edit(nlines) $row
        incr edit(nlines)
        editorDrawNewRow $name $edit(nlines)
    }
    editorRefresh $name
    Undo::saved edit
}

proc editorSaveList {name} {
    upvar #0 $name edit
    if {[editorRefresh $name] != 0} { return }
    if {$edit(nlines) == 0} {
        errorPopup "Edit list is empty."
        return
    }
    set rows [editorRows $name]
    # A quote or a line end in a name would end its field early when the
    # list is read back.
    foreach row $rows {
        set source [lindex $row 0]
        if {[regexp {["\n\r]} $source]} {
            errorPopup "Cannot save the source file name $source in an edit list:\
                it holds a double quote or a line end."
            return
        }
    }
    set file [tk_getSaveFile -title "File Picker" -defaultextension .edl \
                  -filetypes {{"Edit List Files" {.edl}}}]
    if {$file eq ""} { return }
    foreach row $rows {
        if {[overwritesInput $file [lindex $row 0]]} {
            errorPopup "Cannot write the edit list over its source file [lindex $row 0]"
            return
        }
    }
    if {[catch {open $file w+} out]} {
        errorPopup "Cannot write to file $file"
        return
    }
    set failed [catch {
        foreach row $rows {
            lassign $row source in last
            # A relative name is read back in the list's folder: write it whole.
            if {$source ne "" && [file pathtype $source] eq "relative"} {
                set source [file join [pwd] $source]
            }
            puts $out [format {"%s" %d %d} $source $in $last]
        }
    }]
    if {[catch {close $out}] || $failed} {
        errorPopup "Cannot write to file $file"
    } else {
        Undo::saved edit
    }
}

# --- Generating the output ---------------------------------------------------

proc edit_gen_fn {name} {
    upvar #0 $name edit
    global fname
    runGuarded {
        if {[editorRefresh $name] != 0} {
            bell
            return
        }
        if {$edit(nlines) == 0} {
            errorPopup "Edit list is empty."
            bell
            return
        }
        set place [list -initialfile [file tail $edit(outfile)]]
        if {[file dirname $edit(outfile)] ne "."} {
            lappend place -initialdir [file dirname $edit(outfile)]
        }
        set file [tk_getSaveFile -title "File Picker" -defaultextension .mpg {*}$place \
                      -filetypes {{"MPEG Files" {.mpg}}}]
        if {$file eq ""} { return }
        set edit(outfile) $file
        set rows [editorRows $name]
        # Writing the output over a file that is read, a source of the list
        # or the movie on display, would destroy it.
        set sources [lmap row $rows { lindex $row 0 }]
        if {$fname ne ""} { lappend sources $fname }
        foreach source $sources {
            if {[overwritesInput $file $source]} {
                errorPopup "Cannot write the output to $file: it is the source file $source."
                bell
                return
            }
        }
        if {![editorCheckSources $name rows]} {
            bell
            return
        }
        edit_gen_2 $file $rows [expr {[lindex $rows end 3] + 1}]
    }
}

# Checks what can be checked before the output is written: every source
# can be read as a movie, all are of one kind (system or video-only), and
# each clip lies within its movie (an out frame past the end is clamped to
# the last frame, in the table too). Differences in size, picture rate or
# bit rate are asked about. Tells the user every problem, one paragraph
# each; answers 1 when the output may be written, rows (the caller's
# variable) updated to the clamped clips.
proc editorCheckSources {name rowsVar} {
    upvar 1 $rowsVar rows
    set problems {}
    set params {}
    foreach row $rows {
        set source [lindex $row 0]
        if {[dict exists $params $source]} { continue }
        if {![file isfile $source] || ![file readable $source]} {
            lappend problems "Cannot open file $source"
            dict set params $source {}
        } elseif {[catch {util parameters $source} found]} {
            lappend problems "Cannot use $source:\n$found"
            dict set params $source {}
        } else {
            dict set params $source $found
        }
    }
    set first {}
    set warnings {}
    foreach source [dict keys $params] {
        set p [dict get $params $source]
        if {$p eq ""} { continue }
        if {$first eq ""} {
            set first $p
            continue
        }
        set kinds [list [dict get $first kind] [dict get $p kind]]
        if {[lindex $kinds 0] ne [lindex $kinds 1]} {
            set kindName {system "a Systems stream" video "a Video-Only stream"}
            lappend problems "Cannot paste [dict get $kindName [lindex $kinds 1]] to\
                [dict get $kindName [lindex $kinds 0]]: $source"
        }
        foreach {key what} {width sizes height sizes rate "picture rates" bitRate "bit rate"} {
            set text "WARNING: you are mixing MPEGs of different $what."
            if {[dict get $first $key] != [dict get $p $key] && $text ni $warnings} {
                lappend warnings $text
            }
        }
    }
    set rows [editorClampRows $name $rows $params]
    if {[llength $problems] > 0} {
        errorPopup [join $problems "\n\n"]
        return 0
    }
    if {[llength $warnings] > 0} {
        lappend warnings "Some players may not play the movie you are about to generate."
        return [expr {[confirmPopup [join $warnings "\n\n"]] == 0}]
    }
    return 1
}

# The rows with each out frame past its movie's end set to the last frame
# (in the table as well), the record frames counted again.
proc editorClampRows {name rows params} {
    upvar #0 $name edit
    set clamped 0
    set index 0
    foreach row $rows {
        lassign $row source in out
        set p [dict get $params $source]
        if {$p ne "" && $out >= [dict get $p frames]} {
            set last [expr {[dict get $p frames] - 1}]
            editorSetRow $name $index [list $source [expr {min($in, $last)}] $last]
            set clamped 1
        }
        incr index
    }
    if {!$clamped} { return $rows }
    editorRefresh $name
    editorRows $name
}

# Writes the output file from rows ({file in out record-out} each) through
# the copier, the progress bar counting total output frames. A clip that
# fails stops the job: the user is told why, and an output that was not
# there before is removed. Warnings about the sources (asked about before)
# do not stop it. Says when the output is complete.
proc edit_gen_2 {file rows total} {
    global cut_algo
    set existed [file exists $file]
    set failure ""
    Progress::popup $total "Generating output MPEG from edit list ..." "" 1
    try {
        update
        set result [copier new $file]
        if {$result ne "OK"} {
            set failure $result
            return
        }
        if {$cut_algo == 0} {
            copier setGOPAccurate
        } else {
            copier setFrameAccurate
        }
        foreach row $rows {
            lassign $row source in out recordOut
            set result [editorNonWarnings [copier cut $source $in $out]]
            if {$result ne ""} {
                set failure $result
                break
            }
            Progress::update $recordOut
            if {$Progress::cancelled} {
                set failure "Cancelled."
                break
            }
        }
        if {$failure eq ""} { Progress::update $total }
        # Completing the file writes its last bytes, which can fail too.
        set result [copier done]
        if {$failure eq "" && $result ne "OK"} { set failure $result }
    } finally {
        Progress::close
        if {$failure ne ""} {
            if {!$existed} { file delete -- $file }
            errorPopup "The output $file was not generated.\n\n$failure"
        }
    }
    if {$failure eq ""} {
        errorPopup "Output written to $file: $total frames." info
    }
}

# A copier answer without its compatibility warnings (asked about before
# writing): "" when nothing else is left. The core's messages follow each
# other without a break; here each gets a paragraph of its own.
proc editorNonWarnings {result} {
    if {$result eq "OK"} { return "" }
    regsub -all {WARNING::you are mixing MPEGs of different [^.]*\. Some players may not play the movie you are about to generate\.} $result "" rest
    if {[regexp {^(Problem processing [^\n]*:\n)?(.*)$} $rest -> header message]} {
        set message [string trim $message]
        if {$message eq ""} { return "" }
        return "$header\n$message"
    }
    return [string trim $rest]
}
