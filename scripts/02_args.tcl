# Command-line arguments written token=value.

# Value of the argument written token=value (any number of leading "-", any
# further letters, digits or "_" after the token, case-insensitive), or the
# default; the last such argument wins, its value keeps the case it was typed in.
proc GetArg {token {default ""}} {
    global argv
    set text " $argv"
    set pattern " -*[string toupper $token]\[A-Z0-9_\]*="
    set found [regexp -all -inline -indices -- $pattern [string toupper $text]]
    if {[llength $found] == 0} {
        return $default
    }
    set start [expr {[lindex $found end 1] + 1}]
    return [lindex [string range $text $start end] 0]
}

# 1 when the argument is one of the program's token=value options (f, photo,
# colour, script), which are never themselves movies to load.
proc isOptionArg {arg} {
    regexp -nocase -- {^-*(f|photo|colour|script)[a-z0-9_]*=} $arg
}
