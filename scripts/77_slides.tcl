# The overview slide show, when the preferences ask for it, before the main
# window is built.
set slides_shown [SlideShow::atStartup options]
