# The Info menu: the records of the current frame printed in the information
# window, and the macroblock grid over the picture.

# Prints the record that option of video gives for the current frame.
proc printFrameRecord {option} {
    global play
    my_print_msg "-----\n"
    my_print_msg "Frame $play(v)\n"
    showResult [video $option $play(v)]
}

# Shows a command's answer other than "OK" in an error box.
proc showResult {result} {
    if {$result ne "OK"} {
        errorPopup $result
    }
}

proc info_seq_fn {} {
    printFrameRecord seq
}

proc info_gop_fn {} {
    printFrameRecord gop
}

proc info_pic_fn {} {
    printFrameRecord pic
}

# Draws or removes the macroblock grid: a line every macroblock (16 pixels
# at the current zoom) across the picture.
proc info_grid_fn {} {
    global view play
    set canvas $play(pcanv)
    if {!$view(canvgrid)} {
        $canvas delete canvgrid
        return
    }
    set step [expr {int(16 * $view(zoom))}]
    set width [expr {int([video width] * $view(zoom))}]
    set height [expr {int([video height] * $view(zoom))}]
    for {set y 0} {$y < $height} {incr y $step} {
        $canvas create line 0 $y [expr {$width - 1}] $y -fill white -tags canvgrid
    }
    for {set x 0} {$x < $width} {incr x $step} {
        $canvas create line $x 0 $x [expr {$height - 1}] -fill white -tags canvgrid
    }
}

# Button 1 on the picture: with the grid on, prints the macroblock under the
# pointer.
proc info_mb_fn {x y} {
    global view play
    if {!$view(canvgrid)} {
        return
    }
    set size [expr {16 * $view(zoom)}]
    set row [expr {int($y / $size)}]
    set col [expr {int($x / $size)}]
    my_print_msg "-----\n"
    showResult [video mb $play(v) $row $col]
}
