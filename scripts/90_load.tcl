# Ready: "Load movie" on, and the movie named on the command line loaded,
# with f=NAME or as the last argument. Options written token=value and
# arguments beginning with "-" are never movies.
activateFileMenu

if {[GetArg f ""] ne ""} {
    runGuarded {
        readMpeg [GetArg f ""]
    }
}
if {$argc > 0 && ![isOptionArg [lindex $argv end]] && ![string match -* [lindex $argv end]]} {
    runGuarded {
        readMpeg [lindex $argv end]
    }
}
