# Appearance: the visual of the program's windows and the two colour schemes.

# The visual for the program's toplevels: true colour where the screen has it.
proc getBestVisual {} {
    set offered [winfo visualsavailable .]
    foreach wanted {{truecolor 24} {truecolor 32} {pseudocolor 8}} {
        if {[lsearch -exact $offered $wanted] >= 0} {
            return $wanted
        }
    }
    return [lindex $offered 0]
}

# Dark scheme: green on dark grey; the player panel's strips follow it.
# Disabled entries are grey, apart from the green of enabled ones.
proc tk_black {} {
    global play
    tk_setPalette foreground green background #404040 \
        activeForeground #60ff60 activeBackground #606060 \
        disabledForeground #8a8a8a highlightBackground #204020 \
        selectBackground blue
    set play(fg) orange
    set play(bg) #606060
    set play(txfg) green
}

# Pink scheme.
proc tk_pink {} {
    tk_setPalette foreground purple background #f0c0c0 \
        activeForeground #ff00ff activeBackground #f0d0d0 \
        disabledForeground #803080 highlightBackground #c040c0 \
        selectBackground blue
}
