# The keyboard of the main window, and the accelerators the menus show. Keys
# without Control act only while no entry has the focus (there they edit the
# text); a key that needs a movie does nothing without one.

namespace eval Keys {
    # {sequence command needsMovie plain} per key: plain keys give way to
    # entries.
    variable table {
        <Key-space>               Keys::playOrStop             1 1
        <Key-Left>                {Keys::transport goB}        1 1
        <Key-Right>               {Keys::transport goF}        1 1
        <Shift-Key-Left>          {Keys::second -1}            1 1
        <Shift-Key-Right>         {Keys::second 1}             1 1
        <Key-Up>                  {Keys::jump -1}              1 1
        <Key-Down>                {Keys::jump 1}               1 1
        <Key-Home>                {Keys::transport goBEG}      1 1
        <Key-End>                 {Keys::transport goEND}      1 1
        <Key-i>                   {Keys::clipEnd 0}            1 1
        <Key-o>                   {Keys::clipEnd 1}            1 1
        <Key-j>                   {Keys::transport goBB}       1 1
        <Key-k>                   {Keys::transport stop}       1 1
        <Key-l>                   {Keys::transport goFF}       1 1
        <Key-Delete>              keyf_delete_fn               1 1
        <Control-Key-o>           {file_load_fn}               0 0
        <Control-Key-s>           keyf_save_fn                 1 0
        <Control-Key-e>           Keys::generate               0 0
        <Control-Key-z>           Undo::undo                   0 0
        <Control-Shift-Key-Z>     Undo::redo                   0 0
        <Control-Shift-Key-z>     Undo::redo                   0 0
        <Control-Key-q>           file_exit                    0 0
        <Key-plus>                {view_resize_fn 1}           1 1
        <Key-minus>               {view_resize_fn -1}          1 1
        <Key-f>                   view_fit_fn                  1 1
        <Key-F11>                 view_fullscreen_fn           0 0
    }
}

# Binds the keys on the main window (its toplevel's tag reaches every
# widget in it).
proc Keys::bindAll {top} {
    variable table
    foreach {sequence command needsMovie plain} $table {
        bind $top $sequence [list Keys::run $command $needsMovie $plain]
    }
}

# Runs a key's command unless an entry takes the key, or the movie it needs
# is missing; answers break so that nothing else acts on the key.
proc Keys::run {command needsMovie plain} {
    set focus [focus]
    if {$plain && $focus ne "" && [winfo class $focus] in {Entry Text Spinbox TEntry}} {
        return
    }
    if {$needsMovie && ![movieLoaded]} { return }
    uplevel #0 $command
    return -code break
}

# A transport button, as if pressed.
proc Keys::transport {button} {
    Player::$button
}

# Space: Play Forwards, or Stop while anything plays.
proc Keys::playOrStop {} {
    global play
    if {$play(playing)} {
        Player::stop
    } else {
        Player::goFF
    }
}

# Shift+Left and Shift+Right: a second back or on, within the clip.
proc Keys::second {dir} {
    global play
    if {$play(playing)} {
        Player::stop
        return
    }
    set step [expr {max(1, int(round([Player::playRate])))}]
    Player::setV [Player::clamp [expr {$play(v) + $dir * $step}] $play(v0) $play(v1)]
}

# Up and Down: the previous or next shot start of the strip, or without a
# shot list the previous or next I picture; within the clip.
proc Keys::jump {dir} {
    global play thmb
    if {$play(playing)} {
        Player::stop
        return
    }
    set target -1
    if {$thmb(n) > 1} {
        for {set i 0} {$i < $thmb(n)} {incr i} {
            set frame $thmb(frm$i)
            if {$dir < 0 && $frame < $play(v)} { set target $frame }
            if {$dir > 0 && $frame > $play(v)} {
                set target $frame
                break
            }
        }
    } else {
        set target [video [expr {$dir < 0 ? "prevIFrame" : "nextIFrame"}] \
                        [expr {$play(v) + $dir}]]
    }
    if {$target < 0} {
        bell
        return
    }
    Player::setExtend $target
}

# i and o: the clip's in or out point at the current frame.
proc Keys::clipEnd {end} {
    global play
    if {$play(playing)} { Player::stop }
    Player::set_v$end
}

# Ctrl+E: Generate output of the open editor.
proc Keys::generate {} {
    global edit
    if {!$edit(open)} {
        bell
        return
    }
    edit_gen_fn edit
}

# The accelerators shown in the menus.
proc Keys::showAccelerators {} {
    global file_w view_w keyf_w edit_w
    foreach {menu label accelerator} [list \
            $file_w.menu "Load movie" Ctrl+O \
            $file_w.menu Quit Ctrl+Q \
            $view_w.menu "Size +" + \
            $view_w.menu "Size -" - \
            $view_w.menu "Fit to window" F \
            $view_w.menu "Full screen" F11 \
            $keyf_w.menu "Save shot index" Ctrl+S \
            $keyf_w.menu "Undo" Ctrl+Z \
            $keyf_w.menu "Redo" Ctrl+Shift+Z \
            $keyf_w.menu.modify "Delete current frame" Delete \
            $edit_w.menu "Undo" Ctrl+Z \
            $edit_w.menu "Redo" Ctrl+Shift+Z \
            $edit_w.menu "Generate output" Ctrl+E] {
        catch {$menu entryconfigure $label -accelerator $accelerator}
    }
}

Keys::bindAll $top_w
Keys::showAccelerators
