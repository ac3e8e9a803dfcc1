# Start-up: Tk's send command is not wanted, and Tk's default main window
# stays hidden; the program's windows are toplevels of their own.
catch {rename send {}}

wm withdraw .
