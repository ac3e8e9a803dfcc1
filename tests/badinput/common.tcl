# Shared set-up of the bad-input tests: tcltest, the Cinelle package, copies
# of corpus movies in the test's own folder (a fault must never reach the
# corpus), and scripts run in a child interpreter so that a crash is a
# failed test rather than the end of the file.
package require tcltest 2
namespace import ::tcltest::*
tcltest::configure {*}$::argv
package require Cinelle
proc my_print_msg {text} {}

set ::corpus $::env(CINELLE_CORPUS_DIR)
set ::work [file normalize [pwd]]

# A fresh copy of corpus movie name under the work folder, as newName.
proc movieCopy {name {newName ""}} {
    if {$newName eq ""} { set newName $name }
    set path [file join $::work $newName]
    file mkdir [file dirname $path]
    file delete -force $path
    file copy [file join $::corpus $name] $path
    return $path
}

proc fileContent {path} {
    set f [open $path rb]
    set data [read $f]
    close $f
    return $data
}

# Runs script in a child tclsh with the package loaded; the answer is what
# the script printed, or "CRASH ..." / "ERROR ..." when the child died or
# failed.
proc inChild {script} {
    set file [file join $::work child[incr ::childCount].tcl]
    set f [open $file w]
    puts $f "package require Cinelle\nproc my_print_msg {text} {}\n$script"
    close $f
    if {[catch {exec [info nameofexecutable] $file 2>@1} out options]} {
        set code [lindex [dict get $options -errorcode] 0]
        if {$code eq "CHILDKILLED"} { return "CRASH $out" }
        return "ERROR $out"
    }
    return $out
}

# Ends the test file with a non-zero status when a test failed.
proc finish {} {
    set status [expr {$::tcltest::numTests(Failed) != 0}]
    cleanupTests
    exit $status
}
