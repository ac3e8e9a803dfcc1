# The preferences file "preferences.dat" of the home folder, read once at
# start-up. Each line reads "(key) value", the value one word in Tcl word
# syntax (braces around a value with blanks). Values are kept as text: a
# bracketed command or a $ in them is never evaluated. Blank lines and lines
# starting with "#" are comments; other lines that do not start with "(key)"
# are passed over. A missing or unreadable file leaves the array as it was,
# so the program starts with its defaults.

namespace eval Preferences {}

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
