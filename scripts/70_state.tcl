# Initial global state shared by the panels.

set cinelle_busy 0
# The loaded movie's absolute path, "" when none.
set fname ""
# Folder hint of the Video-CD file dialog ("" opens it in the current folder).
set datfname ""
# The folder of the last snapshot saved ("" before the first).
set snapshotDir ""

set view(zoom) 1
# Movies loaded in this run.
set moviesLoaded 0
set view(attach) 1
set view(canvgrid) 0
set view(fullscreen) 0

set pb_nom_frame_rate 0
set pb_frame_rate 0
set pb_volume 1

set product(version) "$product(major_version_number).$product(minor_version_number)"
set product(title) "  $product(name)"
# Where the user finds more: the manual of this installation.
set product(url) "file://$product(home_path)/doc/manual/index.html"
set product(copyright) "Copyright \u00a9 2026 The Cinelle Pro authors"

set keyf_type ""
set thmb(n) 0
set edit(open) 0
set cut_algo 1
