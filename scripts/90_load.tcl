# Ready: "Load movie" on, and the movie named on the command line loaded.

# Loads the movie given as f=NAME, then the one given as the last argument;
# options written token=value and arguments beginning with "-" are never
# movies. Each load runs under the busy flag.
proc loadArgumentMovies {} {
    global argv
    set named [GetArg f ""]
    if {$named ne ""} {
        runGuarded {
            readMpeg $named
        }
    }
    set last [lindex $argv end]
    if {[llength $argv] > 0 && ![isOptionArg $last] && ![string match -* $last]} {
        runGuarded {
            readMpeg $last
        }
    }
}

activateFileMenu
loadArgumentMovies
