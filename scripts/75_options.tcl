# Options: the preferences file, then the command-line tokens photo= and
# colour=.

Preferences::read options
Preferences::check options

foreach key {use_xplayer use_2canv play_all_frames} {
    set play($key) 1
    if {[info exists options($key)]} {
        set play($key) [expr {$options($key) ? 1 : 0}]
    }
}
# Pictures are shown and saved in the standard video range unless the
# preferences ask for the full-range conversion.
video colourRange [expr {[info exists options(colour_range)] ? $options(colour_range) : "video"}]

# The folder for summary pages: the home's data folder where it can be
# written, else the user's own ($XDG_DATA_HOME/cinelle-pro, made when first
# used), as for an installed program in a read-only place.
proc defaultDataPath {home} {
    global env
    set folder [file join $home data]
    if {[file isdirectory $folder] ? [file writable $folder]
        : ([file isdirectory $home] && [file writable $home])} {
        return $folder
    }
    if {[info exists env(XDG_DATA_HOME)] && [file pathtype $env(XDG_DATA_HOME)] eq "absolute"} {
        set base $env(XDG_DATA_HOME)
    } else {
        set base [file join [file normalize ~] .local share]
    }
    file join $base cinelle-pro
}

if {![info exists options(data_path)] || $options(data_path) eq ""} {
    set options(data_path) [defaultDataPath $product(home_path)]
}

# The display photo image and the video option that binds it. The token
# photo= may ask for a "qphoto" (a value with a q), a kind of image this system
# does not have: the plain photo serves every value.
set create_cmd photo
set open_cmd openTkPhoto

if {[info exists options(colour)] && $options(colour) in {tk_black tk_pink}} {
    $options(colour)
}
set colour_choice [GetArg colour ""]
if {[string match -nocase *b* $colour_choice]} {
    tk_black
} elseif {[string match -nocase *p* $colour_choice]} {
    tk_pink
}
