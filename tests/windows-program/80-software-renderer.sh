# A machine whose driver offers only OpenGL 1.1 (Wine hands Mesa's version override to the host's
# driver): the scene runs on Qt Quick's software renderer, and a quick install is clicked through.

check_software_renderer() {
    MESA_GL_VERSION_OVERRIDE=1.1 check_window_quick_install software- || return 1
    log_has "[INFO ] [Installer] Scene renderer: software (OpenGL 1.1" || return 1
    # The glow and the icons come from pictures here; the welcome page looks as with OpenGL. The two
    # pictures come from two runs at whatever moment of the glow's rise and fall and of the stars'
    # passage each was taken: at moments apart they differ by as much as a missing glow would (7.4 %
    # without a match seen, a missing glow 6 %), so the figure is shown, not judged. The
    # scene_renderers ctest compares the renderers at one moment on Linux and fails a missing glow.
    if [ -s "$out/welcome-wine.png" ] && ! compare_wine_pictures software-welcome welcome 0.03; then
        echo "    (shown only) $reason"
    fi
}

echo "== no OpenGL 2 driver: the software renderer"
run_check software_renderer_quick_install check_software_renderer
