# Test fragment appended to the GUI script: reports the start-up state on
# standard output from inside the event loop, then quits through the File
# menu, as a user would. A failure ends the program with status 3.
rename mpegTclCleanUp cinelle_cleanup
proc mpegTclCleanUp {} {
    puts "cleanup called"
    cinelle_cleanup
}
proc check_startup {} {
    global argc argv argv0 tcl_interactive product
    update
    puts "argc=$argc"
    puts "argv=$argv"
    puts "argv0=$argv0"
    puts "tcl_interactive=$tcl_interactive"
    foreach key [lsort [array names product]] {
        puts "product($key)=$product($key)"
    }
    puts "send=[llength [info commands send]]"
    puts "root=[wm state .]"
    puts "main=[wm state .tDisplay] [wm title .tDisplay]"
    set menu [.tDisplay cget -menu]
    puts "menu=[$menu entrycget 0 -label]: [[$menu entrycget 0 -menu] entrycget 0 -label]"
    puts "commands=[llength [info commands video]][llength [info commands replaceExt]]"
    flush stdout
    [$menu entrycget 0 -menu] invoke Quit
}
after idle {
    if {[catch check_startup message]} {
        puts "check failed: $message"
        exit 3
    }
}
