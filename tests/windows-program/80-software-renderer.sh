# A machine whose driver offers only OpenGL 1.1 (Wine hands Mesa's version override to the host's
# driver): the scene runs on Qt Quick's software renderer, and a quick install is clicked through.

check_software_renderer() {
    MESA_GL_VERSION_OVERRIDE=1.1 check_window_quick_install software- || return 1
    log_has "[INFO ] [Installer] Scene renderer: software (OpenGL 1.1" || return 1
    # The glow and the icons come from pictures here; the welcome page looks as with OpenGL. Text
    # edges differ between the renderers (about 1.5 % of the pixels without a match, the stars add
    # some); a missing glow left 6 % in the same comparison on Linux.
    [ ! -s "$out/welcome-wine.png" ] || compare_wine_pictures software-welcome welcome 0.03
}

echo "== no OpenGL 2 driver: the software renderer"
run_check software_renderer_quick_install check_software_renderer
