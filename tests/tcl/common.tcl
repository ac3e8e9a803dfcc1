# Shared set-up of the command-layer tests: tcltest, the Cinelle package,
# the test movies and ffprobe's view of their pictures.
package require tcltest 2
namespace import ::tcltest::*
tcltest::configure {*}$::argv
package require Cinelle

set ::streams $::env(CINELLE_TEST_STREAMS)
proc stream {name} { return [file join $::streams $name] }

# Picture types in display order, as ffprobe decoded them.
proc pictureTypes {name} {
    set f [open [stream $name.types]]
    set types [split [string trim [read $f]] \n]
    close $f
    return $types
}

proc iFrames {name} {
    return [lsearch -all [pictureTypes $name] I]
}

# Runs script and returns the list of texts my_print_msg received.
proc printedBy {script} {
    set ::printed {}
    proc ::my_print_msg {text} { lappend ::printed $text }
    uplevel 1 $script
    return $::printed
}

# n bytes of a file from offset, as a lower-case hex string.
proc fileBytes {path offset n} {
    set f [open $path rb]
    seek $f $offset
    set data [read $f $n]
    close $f
    binary scan $data H* hex
    return $hex
}

# Opens a test movie and builds its index; fails the calling test otherwise.
proc openIndexed {name} { openMovie [stream $name] }

# Opens a movie given by its path and builds its index.
proc openMovie {path} {
    set r [video open $path]
    if {$r ne "OK"} { error "open $path: $r" }
    set r [video genIndex]
    if {$r ne "OK"} { error "genIndex $path: $r" }
}

# Ends the test file with a non-zero status when a test failed.
proc finish {} {
    set status [expr {$::tcltest::numTests(Failed) != 0}]
    # With Tk loaded cleanupTests ends the process itself, with status 0.
    if {[info exists ::tk_version]} {
        rename ::exit ::cinelle_exit
        proc ::exit {args} [list ::cinelle_exit $status]
    }
    cleanupTests
    exit $status
}
