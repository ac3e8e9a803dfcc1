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

if {![info exists options(data_path)] || $options(data_path) eq ""} {
    set options(data_path) "$product(home_path)/data"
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
