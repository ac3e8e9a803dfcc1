# The Help menu: the manual, Quick help, Release notes and About. Each window
# exists once; choosing its entry again while it is open does nothing.

# Opens the HTML manual with the desktop's browser. xdg-open runs in the
# background; when it fails (no browser found, for one) the error box names
# the manual, so that the user can open it by hand.
proc help_contents_fn {} {
    global product
    set manual [file join $product(home_path) doc manual index.html]
    if {![file readable $manual]} {
        errorPopup "Cannot find the manual $manual"
        return
    }
    set hint "xdg-open (package xdg-utils) opens it in the web browser."
    if {[auto_execok xdg-open] eq ""} {
        errorPopup "Cannot open the manual $manual:\nxdg-open is not installed.\n\n$hint"
        return
    }
    # The browser it starts keeps none of the pipe: only the status comes back.
    set script {xdg-open "$1" >/dev/null 2>&1; echo $?}
    if {[catch {open |[list sh -c $script sh $manual] r} channel]} {
        errorPopup "Cannot open the manual $manual:\n$channel\n\n$hint"
        return
    }
    fconfigure $channel -blocking 0
    set ::helpContentsStatus($channel) ""
    fileevent $channel readable [list helpContentsDone $channel $manual $hint]
}

# The status of xdg-open, read when it ends.
proc helpContentsDone {channel manual hint} {
    append ::helpContentsStatus($channel) [read $channel]
    if {![eof $channel]} { return }
    set status [string trim $::helpContentsStatus($channel)]
    unset ::helpContentsStatus($channel)
    catch {close $channel}
    if {$status ne "0"} {
        errorPopup "Cannot open the manual $manual:\nxdg-open ended with status $status\
            (no web browser found?).\n\n$hint"
    }
}

proc help_about_fn {} {
    global product
    set w .help_about_w
    if {![openOnce $w $product(title)]} {
        return
    }
    set lines [list "version $product(version)" "(Build Date: $product(build_date))" "" \
        [helpProductText copyright] [helpProductText url]]
    # 40 characters wide, wider when a line (a long address) needs it.
    set width 40
    foreach line $lines {
        set width [expr {max($width, [string length $line] + 2)}]
    }
    text $w.text -width $width -height 12 -wrap none -font "times 12 normal"
    $w.text tag configure f1 -justify center -font "times 18 bold"
    $w.text tag configure f2 -justify center -font "times 12 normal"
    $w.text insert end "$product(name)\n" f1
    foreach line $lines {
        $w.text insert end "$line\n" f2
    }
    $w.text configure -state disabled
    pack $w.text
}

# product(copyright) or product(url), empty when not set.
proc helpProductText {key} {
    global product
    if {[info exists product($key)]} {
        return $product($key)
    }
    return ""
}

# Fills the window w with a sunken, word-wrapped text of 80 by 28 characters
# and its scroll bar; answers the text widget.
proc helpTextWindow {w args} {
    text $w.text -width 80 -height 28 -wrap word -relief sunken -borderwidth 2 \
        -font "Helvetica 12 normal" -yscrollcommand [list $w.sb set] {*}$args
    scrollbar $w.sb -orient vertical -command [list $w.text yview]
    pack $w.sb -side right -fill y
    pack $w.text -side left -fill both -expand 1
    return $w.text
}

proc help_rnotes_fn {} {
    global product
    set w .help_rnotes_w
    if {![openOnce $w "$product(title) Release Notes"]} {
        return
    }
    set text [helpTextWindow $w]
    if {[catch {open [file join $product(home_path) doc readme.txt] r} channel]} {
        destroy $w
        return
    }
    while {[gets $channel line] >= 0} {
        $text insert end "$line\n"
    }
    close $channel
    $text configure -state disabled
}

proc help_quick_fn {} {
    global product
    set w .help_quick_w
    if {![openOnce $w "$product(title) Quick Help"]} {
        return
    }
    set t [helpTextWindow $w -foreground black -background lemonchiffon]
    set tab [expr {[font measure "Helvetica 12 bold" "Key frame:Delete current frame\t"] + 20}]
    $t configure -tabs $tab
    $t tag configure f1 -font "Helvetica 16 bold"
    $t tag configure f2 -font "Helvetica 12 bold"
    $t tag configure f3 -lmargin2 $tab
    $t insert end "The $product(name) GUI has six panels arranged vertically.\n\n"
    helpQuickPicture $t
    foreach {kind heading intro entries} [helpQuickContents] {
        if {$heading ne ""} {
            $t insert end "\n$heading\n" f1
        }
        if {$intro ne ""} {
            $t insert end "$intro\n"
        }
        foreach {name description} $entries {
            if {$kind eq "buttons"} {
                helpQuickButton $t $name
            } else {
                $t insert end $name f2
            }
            $t insert end "\t" f2 "$description\n" f3
        }
    }
    $t configure -state disabled
}

# The picture of the main window with the panel names beside it; left out
# when the picture cannot be read.
proc helpQuickPicture {t} {
    global product play
    set name gui_grey.gif
    if {[info exists play(bg)] && $play(bg) eq "#606060"} {
        set name gui_black.gif
    }
    set file [file join $product(home_path) lib $name]
    if {[catch {image create photo help_quick_gui -file $file}]} {
        return
    }
    set width [image width help_quick_gui]
    set height [image height help_quick_gui]
    set c $t.gui
    canvas $c -width [expr {3 * $width}] -height $height -background lemonchiffon \
        -borderwidth 0 -highlightthickness 0
    $c create image 0 0 -image help_quick_gui -anchor nw
    foreach caption {" Menu Bar" " Movie Display" " Shot Index" " Clip Control" " Player Control" " Editor"} \
            y {10 50 140 190 220 260} {
        $c create text $width $y -text $caption -anchor w -font "Helvetica 12 bold"
    }
    bind $c <Destroy> {catch {image delete help_quick_gui}}
    $t window create end -window $c
    $t insert end "\n"
}

# An entry name that is a panel control: the bitmap button itself, or the
# frame-number entry.
proc helpQuickButton {t name} {
    set path $t.b_$name
    if {$name eq "entry"} {
        entry $path -width 8 -takefocus 0
        $path insert 0 123
        $path configure -state readonly
    } else {
        button $path -bitmap $name -takefocus 0
    }
    $t window create end -window $path
}

# The sections after the picture: {kind heading introduction {name text ...}}.
proc helpQuickContents {} {
    global product
    list \
    names "Menu bar" "" [list \
        "File:Load movie" "Load a new MPEG movie file (Ctrl+O)." \
        "File:Open recent" "Load one of the movies loaded last." \
        "File:Save snapshot (JPEG)" "Save the current frame as a JPEG picture, named after the movie and the frame number." \
        "File:Save snapshot (TIFF)" "Save the current frame as a TIFF picture, named after the movie and the frame number." \
        "File:Convert VCD file to MPG" "Extract the MPEG movie of a Video-CD track file (.dat) into a plain MPEG file." \
        "File:Quit" "Leave $product(name), after confirmation (Ctrl+Q)." \
        "View:Size +" "Show the movie one step larger, as long as the window stays on the screen (+)." \
        "View:Size reset" "Show the movie at its own size." \
        "View:Size -" "Make the display one step smaller, down to the movie's own size (-)." \
        "View:Detach" "Move the movie display into a window of its own; Attach puts it back." \
        "Playback properties" "Set the playback volume and the requested frame rate; Reset returns to the movie's own rate." \
        "View:Fit to window" "Show the picture as large as the window allows; a window you resize does this by itself (F)." \
        "View:Full screen" "The window over the whole screen, the picture fitted; again to come back (F11)." \
        "Shot Tool:New Shot Index" "Start a new shot index that holds only the first frame." \
        "Shot Tool:Open Shot Index" "Read a shot index file of the current movie and show its shots in the strip." \
        "Shot Tool:Save Shot Index" "Save the shot index to a file whose extension tells how it was made (Ctrl+S)." \
        "Shot Tool:Generate Shot Index" "Generate an index of all shot boundaries in the current movie." \
        "   Find cuts" "Find the hard cuts (a .cut index)." \
        "   Find dissolves" "Find the dissolves (a .dsv index)." \
        "   Find all shot changes" "Find cuts, dissolves and fades in one pass (a .shot index)." \
        "Shot Tool:Modify Shot Index" "Insert the current frame into the index, or delete it from the index." \
        "Write summary page" "Write an HTML page with one picture per shot into the data folder." \
        "Export shot list" "Write the shots to a CSV or JSON file: frames, times and confidence." \
        "Add all shots to edit list" "Append every shot as a clip of the edit list." \
        "Shot Tool:Undo, Redo" "Undo the last change of the shot list or the edit list, or make it again (Ctrl+Z, Ctrl+Shift+Z)." \
        "Edit:New edit list" "Open the editor with an empty edit list." \
        "Edit:Open edit list" "Read an edit list file (.edl) into the editor." \
        "Edit:Save edit list" "Save the rows of the editor to an edit list file (.edl)." \
        "Edit:Close" "Close the editor." \
        "Edit:Frame accurate" "Cut exactly at the frames given, re-encoding the pictures at the clip ends where needed." \
        "Edit:GOP accurate" "Use more appropriate points near the specified frames to facilitate smooth cutting." \
        "Edit:Generate output" "Write the new movie of the edit list (Ctrl+E)." \
        "Edit:Undo, Redo" "As in the Shot Tool menu." \
        "Info:Sequence" "Print the sequence header of the current frame in the information window." \
        "Info:GOP" "Print the header of the group of pictures that holds the current frame." \
        "Info:Picture" "Print the picture header of the current frame." \
        "Info:Grid" "Toggle grid. When grid is on, clicking any part of the picture will print the macroblock at that point." \
        "Help:Help contents" "Open the manual of $product(name) in the web browser." \
        "Help:Quick help" "Show this window." \
        "Help:Release notes" "Show what is new in this release." \
        "Help:About" "Show the version and the build date." ] \
    names "Movie Display" "The current frame of the movie. While the clip plays with sound, the player draws here." [list \
        "Button 1" "When the grid is on, print the macroblock under the pointer."] \
    names "Shot Index Strip" "One picture for each shot, in the order of the movie; four are visible at a time." [list \
        "Picture:Button 1" "Show that frame, widening the selected clip to include it." \
        "Picture:Button 3" "A menu: play the shot, delete its boundary, add it to the edit list." \
        "Wheel" "Scroll the strip; the bar below it scrolls it too and the count says how many shots it holds." \
        "Sprocket:Button 1" "Drag to scroll the strip." \
        "Sprocket:Button 3" "Scroll to the part of the strip under the pointer."] \
    names "Clip Control" "The upper film strip stands for the whole movie; its orange part is the selected clip. The lower strip shows the clip alone, with the current frame as a yellow line." [list \
        "Master strip:Button 1" "Drag to select a clip." \
        "Master strip:Shift Button 1" "Drag the nearer end of the clip." \
        "Master strip:Button 2" "Drag the whole clip along the movie." \
        "Master strip:Control Button 1" "Drag the whole clip, as with button 2." \
        "Master strip:Button 3" "Select the whole movie." \
        "Focus strip:Button 1" "Click or drag to show any frame of the clip."] \
    buttons "" "" [list \
        goFULL "Select the whole movie as the clip." \
        goIN "Make the frame in the entry the start of the clip." \
        entry "The current frame, with its time beside it; type a frame number and press Return to show it." \
        goOUT "Make the frame in the entry the end of the clip." \
        loop "Auto repeat: playing starts again at the other end of the clip."] \
    buttons "Player Control" "Any button stops a playback in progress." [list \
        goBEG "Go to the start of the clip." \
        goBBB "Play backwards over the I frames at eight times the frame rate." \
        goBB "Play backwards at the frame rate." \
        goB "Go one frame back." \
        stop "Stop playing." \
        goF "Go one frame forward." \
        goFF "Play the clip forwards, with sound when the player is available." \
        goFFF "Play forwards over the I frames at eight times the frame rate." \
        goEND "Go to the end of the clip."] \
    names "Editor" "A list of clips, each a source file with its first and last frame, and the frames each clip takes in the output movie." [list \
        "Insert clip" "Insert the selected clip of the current movie at the current row." \
        "Replace clip" "Replace the current row with the selected clip." \
        "Delete clip" "Delete the current row." \
        "Move up, Move down" "Move the current row (coloured) one place." \
        "Row:Double click" "Play the clip of the row, when it is of the loaded movie." \
        "Generate output" "Write a new MPEG movie made of the clips, in order; Cancel in its progress window stops it."] \
    names "Keyboard" "Keys act on the main window; keys without Ctrl give way to a field you are typing in." [list \
        "Space" "Play the clip forwards; during playback, stop." \
        "Left, Right" "One frame back or forward." \
        "Shift+Left, Right" "One second back or forward." \
        "Up, Down" "The previous or next shot of the strip, else the previous or next I frame." \
        "Home, End" "The first or last frame of the clip." \
        "i, o" "The clip's start or end at the current frame." \
        "J, K, L" "Play backwards, stop, play forwards." \
        "Delete" "Remove the current frame from the shot index." \
        "+, -, F, F11" "Size +, Size -, Fit to window, Full screen." \
        "Ctrl+O, Ctrl+S, Ctrl+E" "Load movie, Save shot index, Generate output." \
        "Ctrl+Z, Ctrl+Shift+Z" "Undo, redo." \
        "Ctrl+Q" "Quit."]
}
