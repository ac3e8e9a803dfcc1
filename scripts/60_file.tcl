# The File menu: loading a movie with its index, snapshots, the Video-CD
# conversion and quitting; the busy flag; showing and removing the panels.

# Runs script in the caller's scope under the busy flag: when another guarded
# operation runs, rings the bell and does nothing. The flag is cleared on
# every way out.
proc runGuarded {script} {
    global cinelle_busy
    if {$cinelle_busy} {
        bell
        return
    }
    set cinelle_busy 1
    try {
        uplevel 1 $script
    } finally {
        set cinelle_busy 0
    }
}

# The name of a file's companion with the extension ext: the extension of the
# file's own name replaced, or added when the name has none (so that the
# companion is never the file itself, nor named after a dotted folder).
proc companionName {name ext} {
    if {[string first . [file tail $name]] < 0} {
        return $name.$ext
    }
    replaceExt $name $ext
}

# Shows frame v in the display at the current zoom; answers the decoder's
# result.
proc goTo {v} {
    global view
    video disp $v $view(zoom)
}

# --- Loading a movie ---------------------------------------------------------

# Whether a load may start: a playback in progress is stopped instead (the
# panel it runs in is rebuilt by a load), and a changed shot list is kept
# unless the user discards it.
proc loadMayStart {} {
    global play
    if {$play(open) && $play(playing)} {
        Player::stop
        return 0
    }
    return [Undo::mayDiscard shots]
}

# File > Load movie.
proc file_load_fn {{base ""}} {
    if {![loadMayStart]} { return }
    runGuarded {
        global fname product
        set file [tk_getOpenFile -title "$product(title) File Picker" -initialdir [movieFolder] \
                      -filetypes [movieFileTypes]]
        if {$file ne ""} {
            readMpeg $file
        }
    }
}

# Every kind of file the program reads, then all files.
proc movieFileTypes {} {
    list {"MPEG Files" {.mpg .mpeg .m1v .mpv .m2v .m2p .vob .ts .m2ts .mts .dat}} \
        {"MPEG-1 Files" {.mpg .mpeg .m1v .mpv .dat}} \
        {"MPEG-2 Files" {.m2v .m2p .vob .ts .m2ts .mts}} {"All Files" *}
}

# The folder the open dialog starts in: the loaded movie's, else the one a
# movie was last opened from, else the current folder.
proc movieFolder {} {
    global fname
    if {$fname ne ""} { return [file dirname $fname] }
    set folder [Remembered::get folder]
    if {$folder ne "" && [file isdirectory $folder]} { return $folder }
    return [pwd]
}

# Fills File > Open recent with the movies loaded last that still exist.
proc fillRecentMenu {} {
    global file_w
    set menu $file_w.menu.recent
    $menu delete 0 end
    set count 0
    foreach movie [Remembered::get recent] {
        if {![file isfile $movie]} { continue }
        incr count
        $menu add command -label "$count  [file tail $movie]" -underline 0 \
            -command [list openRecent $movie]
    }
    if {$count == 0} {
        $menu add command -label "(none)" -state disabled
    }
}

# Loads a recent movie.
proc openRecent {movie} {
    if {![loadMayStart]} { return }
    runGuarded {
        readMpeg $movie
    }
}

# Loads a movie: opens it, finds or builds its index, and shows its first
# frame in a new player panel. Runs under the busy flag.
proc readMpeg {filename} {
    global fname play
    if {[file pathtype $filename] ne "absolute"} {
        set filename [file join [pwd] $filename]
    }
    if {$play(open) && $play(use_xplayer)} {
        xplayer close
    }
    set fname $filename
    set result [video open $fname]
    if {$result ne "OK"} {
        errorPopup $result
        closeMovie
        return
    }
    Thumbnails::deleteAll
    Undo::forgetShots
    deletePlayerWidget
    if {![indexMovie]} {
        closeMovie
        return
    }
    if {[video nFrames] == 0} {
        errorPopup "Bad input MPEG."
        closeMovie
        return
    }
    set warning [video checkSequence]
    if {$warning ne "OK"} {
        errorPopup $warning warning
    }
    clip new
    readMpeg_2
    Remembered::opened $fname
}

# Loads the movie's index file, or builds the index with the progress window
# and saves it where the search path finds room. Answers 1 when the movie is
# indexed.
proc indexMovie {} {
    global fname product
    set found [indexLoadPath $fname]
    # The movie itself, under a name found on the search path, is no index.
    if {$found ne "" && ![overwritesInput $found $fname]} {
        if {[video loadIndex $found] eq "OK"} {
            return 1
        }
        # A damaged index file may have left records behind: start afresh.
        set result [video open $fname]
        if {$result ne "OK"} {
            errorPopup $result
            return 0
        }
    }
    set estimate [expr {max(1, int([file size $fname] * 25.0 / (1151600 / 8)))}]
    Progress::popup $estimate "Generating index ..." $product(title)
    set result [video genIndex Progress::update]
    if {$result ne "OK"} {
        Progress::close
        errorPopup $result
        return 0
    }
    Progress::update $estimate
    after 200
    set target [indexSavePath $fname]
    if {$target ne "" && ![overwritesInput $target $fname]} {
        Progress::relabel "Saving index to $target"
        video saveIndex $target
    }
    Progress::close
    return 1
}

# Back to the state without a movie, after a load that failed.
proc closeMovie {} {
    global play fname top_w product pict_w view
    set fname ""
    wm title $top_w $product(title)
    if {!$view(attach)} { wm title $pict_w $product(title) }
    disableMenus
    Thumbnails::deleteAll
    deletePlayerWidget
    array unset play v0
    array unset play v1
    out_image blank
    catch {draw_logo_screen}
}

# The second half of a load: the panel, the display and the player.
proc readMpeg_2 {} {
    global play view fname pict_w top_w open_cmd product
    global pb_nom_frame_rate pb_frame_rate pb_volume
    activateMenus
    createPlayerWidget
    set play(npts) [video nFrames]
    array unset play vmin
    array unset play vmax
    Player::reset
    set view(zoom) 1
    if {$view(canvgrid)} {
        set view(canvgrid) 0
        info_grid_fn
    }
    $play(pcanv) delete logo flash_tag
    sizeDisplay
    video $open_cmd out_image
    Player::setV 0
    if {$play(use_xplayer)} {
        openInPlayer
    }
    set title [format "  %s  \[ %s \]" $product(name) [file tail $fname]]
    wm title $top_w $title
    if {!$view(attach)} {
        wm title $pict_w $title
    }
    set pb_nom_frame_rate [video frameRate]
    set pb_frame_rate $pb_nom_frame_rate
    set_frame_rate_fn $pb_frame_rate
    set_volume_fn $pb_volume
    applyRememberedView
}

# A window the user sized shows the picture fitted to it; the first movie
# of a run comes at the zoom of the last run, as far as the screen allows.
proc applyRememberedView {} {
    global top_w
    if {[incr ::moviesLoaded] > 1} { return }
    if {[Remembered::get geometry] ne ""} {
        update idletasks
        applyZoom [fitZoom]
        return
    }
    set zoom [Remembered::get zoom]
    if {$zoom != 1} { applyZoom [expr {min($zoom, [maxZoom])}] }
}

# Opens the loaded movie in the real-time player, fitted to the display.
proc openInPlayer {} {
    global fname play view
    xplayer open $fname [video nFrames] [file size $fname] [video frameRate]
    xplayer zoom $view(zoom)
    xplayer setLoop $play(is_looping)
}

# --- Snapshots ---------------------------------------------------------------

proc file_save_jpeg_fn {} {
    saveSnapshot jpg jpeg "JPEG Files"
}

proc file_save_tiff_fn {} {
    saveSnapshot tif tiff "TIFF Files"
}

# Saves the current frame at its own size, named after the movie and the
# frame number by default, in the folder last used for a snapshot, else
# where the search path finds room, else the user's pictures folder.
proc saveSnapshot {ext format typeName} {
    global fname play product snapshotDir
    set proposed [format "%s_%05d.%s" [file rootname $fname] $play(v) $ext]
    set path [openSavePath $proposed]
    if {$path eq ""} {
        set path $proposed
    }
    set dir [file dirname $path]
    if {$dir eq "."} {
        set dir [pwd]
    }
    if {$snapshotDir ne "" && [file isdirectory $snapshotDir]} {
        set dir $snapshotDir
    } elseif {![file isdirectory $dir] || ![file writable $dir]} {
        set dir [picturesFolder]
    }
    set file [tk_getSaveFile -title "$product(title) File Picker" -initialdir $dir \
                  -initialfile [file tail $path] -defaultextension .$ext \
                  -filetypes [list [list $typeName .$ext]]]
    if {$file eq ""} {
        return
    }
    if {[overwritesInput $file $fname]} {
        errorPopup "Cannot read and write same file"
        return
    }
    set result [video snapshot $play(v) $file $format]
    if {$result eq "OK"} { set snapshotDir [file dirname $file] }
    showResult $result
}

# The user's pictures folder (xdg-user-dir PICTURES), else the home folder.
proc picturesFolder {} {
    if {![catch {exec xdg-user-dir PICTURES 2>/dev/null} folder]
        && [file isdirectory [string trim $folder]]} {
        return [string trim $folder]
    }
    file normalize ~
}

# --- Video-CD conversion -----------------------------------------------------

proc vcd_2_mpg_fn {} {
    runGuarded {
        global datfname product
        set place {}
        if {$datfname ne ""} {
            set place [list -initialdir $datfname]
        }
        set in [tk_getOpenFile -title "VCD file to convert" {*}$place \
                    -filetypes {{"VCD Files" .dat} {"All Files" *}}]
        if {$in eq ""} {
            return
        }
        set out [tk_getSaveFile -title "Filename for MPEG output" -defaultextension .mpg \
                     -filetypes {{"MPEG Files" .mpg}} -initialdir [file dirname $in] \
                     -initialfile [companionName [file tail $in] mpg]]
        if {$out eq ""} {
            return
        }
        if {[overwritesInput $out $in]} {
            errorPopup "Cannot read and write same file"
            return
        }
        if {[catch {open $in rb} channel]} {
            errorPopup "Cannot open file $in"
            return
        }
        seek $channel 0 end
        set size [tell $channel]
        close $channel
        if {$size == 0} {
            errorPopup "The file $in is empty."
            return
        }
        Progress::popup $size "Converting VCD file to MPG ..." $product(title)
        set result [util dat2mpg Progress::update [expr {$size / 500}] $in $out]
        if {$result ne "OK"} {
            Progress::close
            errorPopup $result
            return
        }
        Progress::update $size
        after 200
        Progress::close
    }
}

# --- Quit --------------------------------------------------------------------

# Quits after asking. Refused while a guarded command runs: the objects it
# works on are released on the way out.
proc file_exit {} {
    global cinelle_busy product play
    if {$cinelle_busy} {
        bell
        return
    }
    if {$Undo::unsaved(shots) || $Undo::unsaved(edit)} {
        if {![Undo::mayDiscard {shots edit} " and exit $product(name)"]} { return }
    } elseif {[confirmPopup "Exit $product(name)?" yes] != 0} {
        return
    }
    if {$play(use_xplayer)} {
        if {$play(open)} {
            xplayer close
        }
        xplayer quit
    }
    mpegTclCleanUp
    after 200
    exit
}

# --- Panels ------------------------------------------------------------------

proc createPlayerWidget {} {
    global play play_w
    if {!$play(open)} {
        Player::newWindow $play_w play
    }
    Player::reset
    set play(open) 1
}

proc deletePlayerWidget {} {
    global play play_w
    if {!$play(open)} {
        return
    }
    $play_w.canv configure -height 0
    pack configure $play_w.canv -pady 0 -padx 0
    update
    destroy $play_w.canv $play_w.fn $play_w.but
    set play(open) 0
}

proc createEditWidget {} {
    global edit top_w
    if {!$edit(open)} {
        newEditor $top_w.edit edit play
        set edit(open) 1
    }
}

proc closeEditWidget {} {
    global edit top_w
    if {$edit(open)} {
        closeEditor $top_w.edit
        set edit(open) 0
    }
}
