# The start screen; a missing picture leaves it as far as it was drawn.
catch {draw_logo_screen}
