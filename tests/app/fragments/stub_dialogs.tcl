# Test fragment put before the GUI script: message boxes answer at once (the
# confirmation of Quit with OK) and print their text, so that no start-up
# message waits for a user.
proc tk_messageBox {args} {
    puts "asked=[dict get $args -message]"
    return ok
}
