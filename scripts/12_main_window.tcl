# The main window .tDisplay with its menu bar.

proc file_exit {} {
    mpegTclCleanUp
    exit
}

toplevel .tDisplay
wm title .tDisplay $product(title)
wm protocol .tDisplay WM_DELETE_WINDOW file_exit

menu .tDisplay.menubar -tearoff 0
.tDisplay configure -menu .tDisplay.menubar
menu .tDisplay.menubar.file -tearoff 0
.tDisplay.menubar add cascade -label "File" -underline 0 -menu .tDisplay.menubar.file
.tDisplay.menubar.file add command -label "Quit" -underline 0 -command file_exit
