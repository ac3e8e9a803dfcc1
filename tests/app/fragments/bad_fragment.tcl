# Test fragments appended to the GUI script: the second one is broken, so
# the third must never run.
set ::fragment_before_ran 1

proc broken {} {
    return 1
}
set x [broken

close [open $env(CINELLE_TEST_MARKER) w]
