# What the program remembers from one run to the next: the window's size,
# the zoom, the folder movies were last opened from and the recent movies.
# It lives in $XDG_CONFIG_HOME/cinelle-pro/state.dat (~/.config when the
# variable is not set), one "(key) value" line each, as in preferences.dat;
# never in the installed home.

namespace eval Remembered {
    variable values
    array set values {geometry "" zoom 1 folder "" recent {}}
    # Recent movies kept.
    variable recentCount 8
}

proc Remembered::path {} {
    global env
    if {[info exists env(XDG_CONFIG_HOME)] && [file pathtype $env(XDG_CONFIG_HOME)] eq "absolute"} {
        set base $env(XDG_CONFIG_HOME)
    } else {
        set base [file join [file normalize ~] .config]
    }
    file join $base cinelle-pro state.dat
}

# Reads the file; a missing or damaged one leaves the defaults.
proc Remembered::load {} {
    variable values
    if {[catch {open [Remembered::path] r} channel]} { return }
    set failed [catch {read $channel} text]
    close $channel
    if {$failed} { return }
    foreach line [split $text "\n"] {
        if {[Preferences::parseLine $line key value] && [info exists values($key)]} {
            set values($key) $value
        }
    }
    if {![string is double -strict $values(zoom)] || $values(zoom) < 0.25} { set values(zoom) 1 }
    if {![regexp {^[0-9]+x[0-9]+$} $values(geometry)]} { set values(geometry) "" }
    if {[catch {llength $values(recent)}]} { set values(recent) {} }
}

# Writes the file (a new file renamed over the old, so that a failed write
# leaves the old one); a failure is passed over: nothing depends on it.
proc Remembered::save {} {
    variable values
    set target [Remembered::path]
    catch {
        file mkdir [file dirname $target]
        set channel [open $target.new w]
        puts $channel "# Cinelle Pro: what the program remembers between runs."
        foreach key [lsort [array names values]] {
            puts $channel "($key) [list $values($key)]"
        }
        close $channel
        file rename -force $target.new $target
    }
}

proc Remembered::get {key} {
    variable values
    return $values($key)
}

proc Remembered::put {key value} {
    variable values
    set values($key) $value
    Remembered::save
}

# Puts the movie first in the recent movies and remembers its folder.
proc Remembered::opened {movie} {
    variable values
    variable recentCount
    set recent [lsearch -all -inline -not -exact $values(recent) $movie]
    set values(recent) [lrange [linsert $recent 0 $movie] 0 [expr {$recentCount - 1}]]
    set values(folder) [file dirname $movie]
    Remembered::save
}

# The window's size when the user chose it, and the zoom.
proc saveWindowState {} {
    global top_w view
    set geometry ""
    if {[winfo exists $top_w]
        && ([winfo width $top_w] != [winfo reqwidth $top_w]
            || [winfo height $top_w] != [winfo reqheight $top_w])} {
        set geometry "[winfo width $top_w]x[winfo height $top_w]"
    }
    Remembered::put geometry $geometry
    Remembered::put zoom $view(zoom)
}

Remembered::load
