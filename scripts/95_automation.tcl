# Automation: script=FILE sources FILE at global level once the main window is
# up and any movie argument is loaded; a script that calls exit ends the program.
# An error in the script is reported on standard error and in a message box;
# a script that sets automation(exitOnError) ends the program with status 1.

set automation(exitOnError) 0

proc runAutomationScript {file} {
    global automation errorInfo product
    if {![catch {uplevel #0 [list source $file]} message]} {
        return
    }
    set trace $errorInfo
    puts stderr "Error in script $file:\n$trace"
    flush stderr
    if {$automation(exitOnError)} {
        exit 1
    }
    tk_messageBox -icon error -title $product(title) \
        -message "Error in script $file:\n$message"
}

set automation(script) [GetArg script ""]
if {$automation(script) ne ""} {
    after idle [list after 0 [list runAutomationScript $automation(script)]]
}

# Once the window is up (and after any script has started): the preference
# lines that were passed over.
after idle [list after 0 Preferences::reportIgnored]
