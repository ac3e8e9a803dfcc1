# GUI test harness: sourced first by every tests/gui/*.test file, which the
# program runs through its script= argument (tests/gui/run_gui_test.sh starts
# it in a temporary home). It replaces the file dialogs and message boxes with
# stubs that answer from a queue and log what was asked, and offers helpers for
# corpus movies, waiting and pixels. The test file ends with gui::finish.

package require tcltest 2
namespace import ::tcltest::*
tcltest::configure -verbose {body error skip} -testdir [file dirname [info script]]
if {[info exists env(CINELLE_GUI_VERBOSE)]} {
    tcltest::configure -verbose {body error skip pass start}
}
set automation(exitOnError) 1

namespace eval stub {
    # Answers queued per kind: open, save (file dialogs), message (message boxes).
    variable answers
    array set answers {open {} save {} message {}}
    # Every question asked: {kind option-dict}, oldest first.
    variable asked {}
}

# Queues answers for the next dialogs of a kind; "" cancels a file dialog.
proc stub::answer {kind args} {
    variable answers
    lappend answers($kind) {*}$args
}

# The questions asked so far ({kind options} each); "clear" empties the log and
# the queues.
proc stub::asked {{what ""}} {
    variable asked
    variable answers
    set result $asked
    if {$what eq "clear"} {
        set asked {}
        array set answers {open {} save {} message {}}
    }
    return $result
}

# The -message texts of the message boxes shown so far.
proc stub::messages {} {
    set result {}
    foreach question [stub::asked] {
        lassign $question kind options
        if {$kind eq "message" && [dict exists $options -message]} {
            lappend result [dict get $options -message]
        }
    }
    return $result
}

proc stub::take {kind options default} {
    variable answers
    variable asked
    lappend asked [list $kind $options]
    if {[llength $answers($kind)] == 0} {
        return $default
    }
    set answer [lindex $answers($kind) 0]
    set answers($kind) [lrange $answers($kind) 1 end]
    return $answer
}

# A message box answers its default button (ok when none is given) unless an
# answer was queued; a file dialog answers "" (cancel) unless one was queued.
proc tk_getOpenFile {args} { stub::take open $args "" }
proc tk_getSaveFile {args} { stub::take save $args "" }
proc tk_messageBox {args} {
    set default ok
    if {[dict exists $args -default]} { set default [dict get $args -default] }
    stub::take message $args $default
}

namespace eval gui {
    variable work [pwd]
    if {[info exists ::env(CINELLE_GUI_WORK)]} { set work $::env(CINELLE_GUI_WORK) }
    variable corpus ""
    if {[info exists ::env(CINELLE_CORPUS_DIR)]} { set corpus $::env(CINELLE_CORPUS_DIR) }
    variable build ""
    if {[info exists ::env(CINELLE_BUILD_DIR)]} { set build $::env(CINELLE_BUILD_DIR) }
}

# Copies a corpus movie into the test's work folder (loading writes an index
# file beside the movie) and answers the copy's absolute path.
proc gui::copyMovie {name {as ""}} {
    variable work
    variable corpus
    if {$as eq ""} { set as $name }
    set target [file join $work $as]
    file mkdir [file dirname $target]
    file copy -force [file join $corpus $name] $target
    return [file normalize $target]
}

# Processes events until the script is true or the time (ms) is up; answers
# the script's last value.
proc gui::waitFor {script {timeout 5000}} {
    set end [expr {[clock milliseconds] + $timeout}]
    while {![uplevel 1 [list expr $script]]} {
        if {[clock milliseconds] > $end} { return 0 }
        after 20
        update
    }
    return 1
}

# Processes events for a while (ms).
proc gui::settle {{ms 100}} {
    set end [expr {[clock milliseconds] + $ms}]
    while {[clock milliseconds] < $end} {
        update
        after 10
    }
    update
}

# Saves what a window shows on screen (its X window, children included) as a
# PNG file; answers the file.
proc gui::grab {window file} {
    update idletasks
    update
    exec import -silent -window [winfo id $window] $file
    return $file
}

# Number of pixels that differ between two pictures of the same size
# (ImageMagick compare, absolute error); -1 when the sizes differ.
proc gui::differingPixels {a b} {
    if {[gui::size $a] ne [gui::size $b]} { return -1 }
    catch {exec compare -metric AE $a $b null: 2>@1} out
    regexp {^\s*([0-9]+)} $out -> out
    return $out
}

# Peak signal-to-noise ratio of two pictures of the same size, in dB (a large
# number for identical pictures).
proc gui::psnr {a b} {
    catch {exec compare -metric PSNR $a $b null: 2>@1} out
    # compare's figure comes first, followed at once by exec's note on its
    # exit status when the pictures differ; anything else is no figure.
    if {![regexp {^\s*(inf|[0-9]+(?:\.[0-9]+)?)} $out -> value]} { return 0.0 }
    if {$value eq "inf"} { return 1000.0 }
    return $value
}

# "WIDTHxHEIGHT" of a picture file.
proc gui::size {file} {
    exec identify -format %wx%h $file
}

# Crops a picture file into a new one: width x height at (x, y).
proc gui::crop {file x y width height out} {
    exec convert $file -crop ${width}x${height}+${x}+${y} +repage $out
    return $out
}

# Gives playback a simulated clock: a wait moves the clock on by its length
# at once (after processing the pending events), so paced playback shows
# the same frames however busy the machine is. gui::simulatedTime answers
# the time.
proc gui::simulateClock {} {
    variable simulated 0.0
    proc ::Player::now {} { return $::gui::simulated }
    proc ::Player::waitMs {ms} {
        set ::gui::simulated [expr {$::gui::simulated + max(1.0, $ms)}]
        update
    }
}
proc gui::simulatedTime {} {
    return $::gui::simulated
}

# Reports the tests' results and ends the program: status 0 when all passed.
proc gui::finish {} {
    set failed $::tcltest::numTests(Failed)
    cleanupTests
    flush stdout
    exit [expr {$failed != 0}]
}
