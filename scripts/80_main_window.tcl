# The main window .tDisplay: the menu bar, the movie display and the frames
# of the shot-index strip, the player panel and the editor.

set top_w .tDisplay
toplevel $top_w -visual [getBestVisual]
wm protocol $top_w WM_DELETE_WINDOW file_exit
wm title $top_w $product(title)
# The window may be resized: the picture then fits the room it gets.
wm resizable $top_w 1 1

foreach frame {menu pict thmb play} {
    set ${frame}_w [addFrame $top_w $frame]
}
pack configure $pict_w -expand 1 -fill both
bind $top_w <Configure> {displayResized %W}
# The editor's frame; edit_w names the Edit menu button.
addFrame $top_w edit

addMenuButton $menu_w file File [list \
    [list "Load movie" file_load_fn $menu_w.file] \
    [list "Save snapshot (JPEG)" file_save_jpeg_fn] \
    [list "Save snapshot (TIFF)" file_save_tiff_fn] \
    [list "Convert VCD file to MPG" vcd_2_mpg_fn] \
    {} \
    [list "Quit" file_exit]]

addMenuButton $menu_w view View [list \
    [list "Size +" view_resize_fn 1] \
    [list "Size reset" view_resize_fn 0] \
    [list "Size -" view_resize_fn -1] \
    [list "Detach" view_detach_fn] \
    [list "Playback properties" view_play_properties_fn] \
    {} \
    [list "Fit to window" view_fit_fn] \
    [list "Full screen" view_fullscreen_fn]]

addMenuButton $menu_w keyf "Shot Tool" [list \
    [list "New shot index" keyf_new_fn] \
    [list "Open shot index" keyf_read_fn] \
    [list "Save shot index" keyf_save_fn]]
$keyf_w.menu add cascade -label "Generate shot index" -menu $keyf_w.menu.generate
menu $keyf_w.menu.generate
$keyf_w.menu.generate add command -label "Find cuts" -command {keyf_compute_fn cut}
$keyf_w.menu.generate add command -label "Find dissolves" -command {keyf_compute_fn dsv}
$keyf_w.menu.generate add command -label "Find all shot changes" -command {keyf_compute_fn shot}
$keyf_w.menu add cascade -label "Modify shot index" -menu $keyf_w.menu.modify
menu $keyf_w.menu.modify
$keyf_w.menu.modify add command -label "Insert current frame" -command keyf_insert_fn
$keyf_w.menu.modify add command -label "Delete current frame" -command keyf_delete_fn
$keyf_w.menu add command -label "Write summary page" -command keyf_summary_fn
$keyf_w.menu add command -label "Export shot list" -command keyf_export_fn
$keyf_w.menu add command -label "Add all shots to edit list" -command keyfShotsToEditor
$keyf_w.menu add separator
$keyf_w.menu add command -label "Undo" -command Undo::undo
$keyf_w.menu add command -label "Redo" -command Undo::redo

addMenuButton $menu_w edit Edit [list \
    [list "New edit list" "editNewList edit"] \
    [list "Open edit list" "createEditWidget; edit_edl_fn edit open"] \
    [list "Save edit list" "createEditWidget; edit_edl_fn edit save"] \
    {} \
    [list "Close" closeEditWidget] \
    {}]
$edit_w.menu add radiobutton -label "GOP   accurate" -variable cut_algo -value 0
$edit_w.menu add radiobutton -label "Frame accurate" -variable cut_algo -value 1
$edit_w.menu add separator
$edit_w.menu add command -label "Generate output" -command Keys::generate
$edit_w.menu add command -label "Undo" -command Undo::undo
$edit_w.menu add command -label "Redo" -command Undo::redo

addMenuButton $menu_w info Info [list \
    [list "Sequence" info_seq_fn] \
    [list "GOP" info_gop_fn] \
    [list "Picture" info_pic_fn] \
    {}]
$info_w.menu add checkbutton -label "Grid" -variable view(canvgrid) -command info_grid_fn

addMenuButton $menu_w help Help [list \
    [list "Help contents" help_contents_fn] \
    [list "Quick help" help_quick_fn] \
    [list "Release notes" help_rnotes_fn] \
    {} \
    [list "About" help_about_fn]]

# Open recent: the movies loaded last, newest first.
$file_w.menu insert 2 cascade -label "Open recent" -menu $file_w.menu.recent
menu $file_w.menu.recent -tearoff 0 -postcommand fillRecentMenu

$file_w.menu entryconfigure "Load movie" -state disabled
disableMenus
if {[Remembered::get geometry] ne ""} {
    wm geometry $top_w [Remembered::get geometry]
}

set play(npts) 1000
set play(goTo) goTo
set play(open) 0
set play(is_looping) 0

image create $create_cmd out_image
createDisplayWidget 360 288
