# The preferences file "preferences.dat" of the home folder, read once at
# start-up. Each line reads "(key) value", the value one word in Tcl word
# syntax (braces around a value with blanks). Values are kept as text: a
# bracketed command or a $ in them is never evaluated. Blank lines and lines
# starting with "#" are comments; other lines that do not start with "(key)"
# are passed over. A missing or unreadable file leaves the array as it was,
# so the program starts with its defaults.

namespace eval Preferences {
    # The settings whose values must be booleans (or numbers, 0 for false),
    # and the settings that take one of a few words, with those words.
    variable booleans {use_xplayer use_2canv play_all_frames show_slides}
    variable words {colour_range {video full}}
    # The lines passed over by Preferences::check, as "(key) value" texts.
    variable ignored {}
}

# Reads the preferences file (by default the home folder's) into the named
# global array; answers the number of settings read.
proc Preferences::read {arrayName {file ""}} {
    global product
    upvar #0 $arrayName options
    if {$file eq ""} {
        set file [file join $product(home_path) preferences.dat]
    }
    if {[catch {open $file r} channel]} {
        return 0
    }
    set failed [catch {::read $channel} text]
    close $channel
    if {$failed} {
        return 0
    }
    set count 0
    foreach line [split $text "\n"] {
        if {[Preferences::parseLine $line key value]} {
            set options($key) $value
            incr count
        }
    }
    return $count
}

# Splits one line into key and value (the caller's variables); answers 1
# for a setting, 0 for a comment or a line of another form.
proc Preferences::parseLine {line keyVar valueVar} {
    upvar 1 $keyVar key $valueVar value
    set line [string trim $line]
    if {![regexp {^\(([^()]+)\)(?:\s+(.*))?$} $line -> key rest]} {
        return 0
    }
    # One word is taken as a list element: braces and backslashes are
    # undone, nothing is substituted. Anything else is kept as typed.
    if {![catch {llength $rest} words] && $words == 1} {
        set value [lindex $rest 0]
    } else {
        set value $rest
    }
    return 1
}

# Removes the settings whose values the program cannot use, so that their
# defaults apply; remembers each as its line, for Preferences::reportIgnored.
proc Preferences::check {arrayName} {
    variable booleans
    variable words
    variable ignored
    upvar #0 $arrayName options
    foreach key [lsort [array names options]] {
        set value $options($key)
        if {$key in $booleans} {
            set good [expr {[string is boolean -strict $value]
                            || [string is double -strict $value]}]
        } elseif {[dict exists $words $key]} {
            set good [expr {$value in [dict get $words $key]}]
        } else {
            continue
        }
        if {!$good} {
            lappend ignored "($key) $value"
            unset options($key)
        }
    }
    if {[llength $ignored] > 0} { puts stderr [Preferences::ignoredText] }
    return $ignored
}

proc Preferences::ignoredText {} {
    global product
    variable ignored
    set file [file join $product(home_path) preferences.dat]
    set text "These lines of $file have values that cannot be used; the defaults apply:"
    foreach line $ignored { append text "\n    $line" }
    return $text
}

# Tells the user which lines of the preferences file were passed over.
proc Preferences::reportIgnored {} {
    variable ignored
    if {[llength $ignored] > 0} { errorPopup [Preferences::ignoredText] warning }
}
