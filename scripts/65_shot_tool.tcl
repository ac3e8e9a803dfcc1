# The Shot Tool menu: a shot index made by the detectors, opened from or saved
# to a shots file, edited frame by frame and written as an HTML summary page.
# The shot list lives in the clip command; the strip (Thumbnails) shows one
# thumbnail per shot start. keyf_type is the kind of the index and the
# extension of its file: cut, dsv, shot (found by the cut, dissolve or
# all-changes detector), key (made by hand) or "" (none yet).

# --- Helpers of the Shot Tool and the editor -------------------------------

# 1 when a movie is loaded and shown in the player panel.
proc movieLoaded {} {
    global fname play
    expr {$fname ne "" && [info exists play(open)] && $play(open)
          && [info exists play(v0)] && [info exists play(v1)]}
}

# Arguments of a file dialog: its title, and the folder and tail of path
# (the current folder when path has none).
proc keyfDialogPlace {path} {
    global product
    set dir [file dirname $path]
    if {$dir eq "."} { set dir [pwd] }
    list -title "$product(title) File Picker" -initialdir $dir -initialfile [file tail $path]
}

# File types of the shots-file dialogs.
proc keyfFileTypes {} {
    return {{"Edit Files" {.cut .dsv .shot}} {"User Defined" {.key}} {"All Files" *}}
}

# --- The strip and the shot list ---------------------------------------------

# 1 when the strip holds a thumbnail of the frame, otherwise 0.
proc keyfAlreadyIn {frame} {
    global thmb
    for {set i 0} {$i < $thmb(n)} {incr i} {
        if {$thmb(frm$i) == $frame} { return 1 }
    }
    return 0
}

# Makes the thumbnail of the frame, adds it to the strip and shows the frame
# in the player panel. Also the callback of the detectors' cull passes, which
# keep the movie to themselves while they run: then the thumbnail shows its
# number at once and gets its picture from keyfFillPending after the pass.
proc keyfAddFrame {frame} {
    global thmb keyfPending
    set img [Thumbnails::nextName]
    image create photo $img -width $thmb(width) -height $thmb(height)
    if {[info exists keyfPending]} {
        lappend keyfPending $frame $img
        Thumbnails::add $frame $img
        update idletasks
        return
    }
    # A frame that cannot be decoded keeps a blank thumbnail and its number.
    video thumbnail $frame $img linear
    Thumbnails::add $frame $img
    Player::setV $frame
}

# Decodes the pictures of the thumbnails added during a pass and shows the
# last of their frames.
proc keyfFillPending {} {
    global keyfPending
    set pending $keyfPending
    unset keyfPending
    foreach {frame img} $pending {
        video thumbnail $frame $img linear
        update idletasks
    }
    if {[llength $pending] > 0} { Player::setV [lindex $pending end-1] }
}

# Thumbnail click: the frame joins the selected clip and is shown.
proc keypicked_fn {v} {
    Player::setExtend $v
}

# A new strip for the loaded movie in the main window's strip frame.
proc keyfNewStrip {} {
    global thmb_w
    Thumbnails::newWindow $thmb_w thmb
}

# Adds the current frame to the strip and the shot list; an empty strip
# first gets frame 0, where the first shot always begins.
proc keyfInsertCurrent {} {
    global play thmb
    set frame $play(v)
    if {$thmb(n) == 0} {
        keyfNewStrip
        keyfAddFrame 0
    }
    if {[keyfAlreadyIn $frame]} { return }
    set result [clip addShot $frame]
    if {$result ne "OK"} {
        errorPopup $result
        return
    }
    keyfAddFrame $frame
    keyfEdited
}

# A list changed by hand is the user's own: it is saved as a ".key" file,
# never over the detector's result.
proc keyfEdited {} {
    global keyf_type
    set keyf_type key
}

# --- Menu entries ------------------------------------------------------------

proc keyf_new_fn {} {
    global play
    if {![Undo::mayDiscard shots]} { return }
    runGuarded {
        Undo::remember shots
        Thumbnails::deleteAll
        # The strip and the list start again together.
        if {[catch {clip new} result] || $result ne "OK"} {
            errorPopup $result
            return
        }
        set play(v) 0
        keyfInsertCurrent
    }
}

proc keyf_insert_fn {} {
    global play
    runGuarded {
        if {[movieLoaded] && ![keyfAlreadyIn $play(v)]} { Undo::remember shots }
        keyfInsertCurrent
    }
}

proc keyf_delete_fn {} {
    global play
    runGuarded {
        set frame $play(v)
        if {![keyfAlreadyIn $frame]} { return }
        set count [clip nShots]
        # The first shot's start cannot go: nothing to remember then.
        if {$frame != 0} { Undo::remember shots }
        set result [clip deleteShot $frame]
        if {$result ne "OK"} {
            errorPopup $result
            return
        }
        # The first shot's start stays in the list, and so in the strip.
        if {[clip nShots] == $count} {
            bell
            return
        }
        Thumbnails::delete $frame
        keyfEdited
    }
}

proc keyf_read_fn {} {
    global fname keyf_type
    runGuarded {
        if {![movieLoaded]} {
            errorPopup "Load a movie first"
            return
        }
        if {![Undo::mayDiscard shots]} { return }
        if {$keyf_type eq ""} { set keyf_type cut }
        set proposed [companionName $fname $keyf_type]
        set found [openLoadPath $proposed]
        if {$found ne ""} { set proposed $found }
        set file [tk_getOpenFile {*}[keyfDialogPlace $proposed] -filetypes [keyfFileTypes]]
        if {$file eq ""} { return }
        set keyf_type [string range [file extension $file] 1 end]
        if {![file readable $file] || ![file isfile $file]} {
            errorPopup "Cannot locate $file"
            return
        }
        set problem [keyfCheckShotsFile $file]
        if {$problem ne ""} {
            errorPopup $problem
            return
        }
        Undo::remember shots
        set result [clip loadShots $file]
        if {$result ne "OK"} {
            errorPopup $result
            # A file without shots leaves the list empty: start both the
            # list and the strip again rather than show shots it lacks.
            if {[clip nShots] == 0} {
                Thumbnails::deleteAll
                clip new
            }
            return
        }
        keyfNewStrip
        for {set i 0} {$i < [clip nShots]} {incr i} {
            keyfAddFrame [lindex [clip get $i] 0]
        }
        Undo::saved shots
    }
}

# Checks a shots file against the loaded movie before it is read: every
# line that is not blank holds a start frame, an end frame and a confidence,
# the frames within the movie, the start not after the end, the starts in
# ascending order. Answers "" for a good file, otherwise what is wrong and
# on which line (the index is left as it was).
proc keyfCheckShotsFile {file} {
    set last [expr {[video nFrames] - 1}]
    if {[file size $file] > 64 * 1024 * 1024} {
        return "$file is too large to be a shots file."
    }
    if {[catch {open $file r} channel]} { return "Cannot open file $file" }
    set failed [catch {read $channel} text]
    close $channel
    if {$failed} { return "Cannot read $file" }
    set number 0
    set previous -1
    foreach line [split $text "\n"] {
        incr number
        set fields [regexp -all -inline {\S+} $line]
        if {[llength $fields] == 0} { continue }
        set where "Line $number of $file"
        if {[llength $fields] != 3} {
            return "$where: \"[string trim $line]\" is not a start frame, an end frame and a confidence."
        }
        lassign $fields start end confidence
        foreach value [list $start $end] {
            if {![regexp {^[0-9]{1,10}$} $value]} {
                return "$where: \"$value\" is not a frame number."
            }
            if {$value > $last} {
                return "$where: frame $value is past the movie's last frame $last."
            }
        }
        if {![string is double -strict $confidence]} {
            return "$where: \"$confidence\" is not a confidence."
        }
        if {$start > $end} {
            return "$where: the shot starts at $start, after its end $end."
        }
        if {$start <= $previous} {
            return "$where: the shot at $start is not after the one before it ($previous)."
        }
        set previous $start
    }
    # A file without shots is left to loadShots, which says it is empty.
    return ""
}

# Generates the shot index with the detector of kind t (cut, dsv or shot):
# the split pass with the progress bar, then the cull pass, which adds a
# thumbnail for every shot it keeps; then offers to save it.
proc keyf_compute_fn {t} {
    global keyf_type product
    set done 0
    if {![Undo::mayDiscard shots]} { return }
    runGuarded {
        Undo::remember shots
        set keyf_type $t
        keyfNewStrip
        set kind [string totitle $t]
        set count [video nFrames]
        Progress::popup $count "Computing shot index..." $product(title)
        try {
            set result [clip split$kind Progress::update]
            set warning ""
            if {$t eq "shot" && [regexp {pictures? could not be read} $result]} {
                # The shot-change pass keeps the boundaries found around
                # pictures it could not read; it says which, after the cull.
                set warning $result
                set result OK
            }
            if {$result eq "OK"} {
                Progress::update $count
                Progress::relabel "Checking shot index..."
                set ::keyfPending {}
                set result [clip cull$kind keyfAddFrame]
                keyfFillPending
            }
        } finally {
            unset -nocomplain ::keyfPending
            Progress::close
        }
        if {$result ne "OK"} {
            errorPopup $result
            return
        }
        if {$warning ne ""} {
            errorPopup $warning warning
        }
        set done 1
    }
    if {$done} { keyf_save_fn }
}

proc keyf_save_fn {} {
    global fname keyf_type
    runGuarded {
        if {$keyf_type eq ""} { set keyf_type key }
        set proposed [companionName $fname $keyf_type]
        set found [openSavePath $proposed]
        if {$found ne ""} { set proposed $found }
        set file [tk_getSaveFile {*}[keyfDialogPlace $proposed] -defaultextension .key \
                      -filetypes [keyfFileTypes]]
        if {$file eq ""} { return }
        if {[overwritesInput $file $fname]} {
            errorPopup "Cannot write the shot index over the movie $fname"
            return
        }
        set result [clip saveShots $file]
        if {$result ne "OK"} {
            errorPopup $result
        } else {
            Undo::saved shots
        }
    }
}

proc keyf_summary_fn {} {
    global options fname
    runGuarded {
        if {![movieLoaded] || [clip nShots] < 2} {
            errorPopup "Load or generate a shot index first"
            return
        }
        set folder "$options(data_path)/[file rootname [file tail $fname]]_summary"
        if {[catch {file mkdir $folder}] || ![file isdirectory $folder]
            || ![file writable $folder]} {
            errorPopup "Cannot write to $folder"
            return
        }
        keyfRemoveOldPictures $folder
        set failures [keyfWriteSummaryPictures $folder]
        # The page comes last, so that a page present is a page complete.
        set page [file join $folder summary.html]
        set result [clip summaryPage $page [file tail $fname]]
        if {$result ne "OK"} {
            errorPopup $result
        } elseif {[llength $failures] == 0} {
            errorPopup "Summary file written to $page" info
        } else {
            lassign $failures count first
            errorPopup "Summary file written to $page, but $count of its pictures could not be written:\n$first"
        }
    }
}

# Removes the pictures of an earlier summary in folder that the shots of
# this one do not name (a list with fewer shots left them behind).
proc keyfRemoveOldPictures {folder} {
    set keep {}
    for {set i 0} {$i < [clip nShots]} {incr i} {
        lappend keep [format shot_%05d.jpg [lindex [clip get $i] 0]]
    }
    foreach picture [glob -nocomplain -tails -directory $folder shot_*.jpg] {
        if {[regexp {^shot_[0-9]{5,}\.jpg$} $picture] && $picture ni $keep} {
            file delete -- [file join $folder $picture]
        }
    }
}

# Writes the pictures of the summary page into folder: one per shot, 100
# pixels wide, named as the page names them. Answers {} when every picture
# was written, otherwise the number that failed and the first failure's text.
proc keyfWriteSummaryPictures {folder} {
    global product
    set n [clip nShots]
    # The core scales in single precision and truncates the size: 100/width
    # rounded up in the sixth decimal makes the picture 100 pixels wide.
    set zoom [expr {ceil(1e6 * 100.0 / [video width]) / 1e6}]
    set failed 0
    set firstFailure ""
    Progress::popup $n "Writing summary files..." $product(title)
    try {
        for {set i 0} {$i < $n} {incr i} {
            Progress::update $i
            set frame [lindex [clip get $i] 0]
            set picture [file join $folder [format shot_%05d.jpg $frame]]
            set result [video snapshot $frame $picture jpeg $zoom]
            if {$result ne "OK" && [incr failed] == 1} { set firstFailure $result }
        }
    } finally {
        Progress::close
    }
    if {$failed == 0} { return {} }
    list $failed $firstFailure
}

# --- The strip's menu, the editor and exports ---------------------------------

# The shot that starts at frame as {start end confidence}, or {}.
proc keyfShot {frame} {
    for {set i 0} {$i < [clip nShots]} {incr i} {
        set shot [clip get $i]
        if {[lindex $shot 0] == $frame} { return $shot }
    }
    return {}
}

# Plays the shot that starts at frame: it becomes the selected clip.
proc keyfPlayShot {frame} {
    global play
    set shot [keyfShot $frame]
    if {$shot eq "" || $play(playing)} { return }
    lassign $shot start end
    Player::selectClip $start $end
    Player::goFF
}

# Removes the boundary at frame (its shot joins the one before).
proc keyfDeleteBoundary {frame} {
    Player::setV $frame
    keyf_delete_fn
}

# Appends the shot that starts at frame, or every shot, to the edit list as
# clips of the loaded movie.
proc keyfShotsToEditor {{frame ""}} {
    global fname edit
    if {![movieLoaded] || [clip nShots] == 0} {
        errorPopup "Load or generate a shot index first"
        return
    }
    createEditWidget
    Undo::remember edit
    for {set i 0} {$i < [clip nShots]} {incr i} {
        lassign [clip get $i] start end
        if {$frame ne "" && $start != $frame} { continue }
        editorInsert edit $edit(nlines) $fname $start $end
    }
}

# The time of a frame at the movie's rate: H:MM:SS.FF (FF the frame in
# its second).
proc timeCode {frame} {
    set rate [video frameRate]
    if {![string is double -strict $rate] || $rate <= 0} { set rate 25.0 }
    set seconds [expr {int($frame / $rate)}]
    set rest [expr {$frame - int(round($seconds * $rate))}]
    format "%d:%02d:%02d.%02d" [expr {$seconds / 3600}] [expr {$seconds / 60 % 60}] \
        [expr {$seconds % 60}] [expr {max(0, $rest)}]
}

# Shot Tool > Export shot list: the shots as CSV or JSON (by the name's
# extension), each with its frames, times in seconds and confidence.
proc keyf_export_fn {} {
    global fname
    runGuarded {
        if {![movieLoaded] || [clip nShots] == 0} {
            errorPopup "Load or generate a shot index first"
            return
        }
        set proposed [file rootname [file tail $fname]]_shots.csv
        set file [tk_getSaveFile {*}[keyfDialogPlace [file join [file dirname $fname] $proposed]] \
                      -defaultextension .csv \
                      -filetypes {{"CSV Files" .csv} {"JSON Files" .json} {"All Files" *}}]
        if {$file eq ""} { return }
        if {[overwritesInput $file $fname]} {
            errorPopup "Cannot write the shot list over the movie $fname"
            return
        }
        set text [keyfExportText [string tolower [file extension $file]]]
        if {[catch {
            set channel [open $file w]
            puts -nonewline $channel $text
            close $channel
        } message]} {
            errorPopup "Cannot write to file $file"
        }
    }
}

proc keyfExportText {extension} {
    set rate [video frameRate]
    set rows {}
    for {set i 0} {$i < [clip nShots]} {incr i} {
        lassign [clip get $i] start end confidence
        lappend rows [list $start $end [format %.3f [expr {$start / $rate}]] \
                          [format %.3f [expr {($end + 1) / $rate}]] $confidence]
    }
    if {$extension eq ".json"} {
        set items [lmap row $rows {
            lassign $row start end from to confidence
            format {{"start_frame": %d, "end_frame": %d, "start_time": %s, "end_time": %s, "confidence": %s}} \
                $start $end $from $to $confidence
        }]
        return "\[\n  [join $items ",\n  "]\n\]\n"
    }
    set text "start_frame,end_frame,start_time,end_time,confidence\n"
    foreach row $rows { append text [join $row ,] "\n" }
    return $text
}
