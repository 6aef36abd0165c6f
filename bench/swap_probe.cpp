// Preloaded into a Qt Quick program by the scene benchmark: appends the monotonic time of every
// buffer swap (one frame put on the screen) to the file named by KORVANE_BENCH_SWAP_LOG, one line
// of nanoseconds each. The benchmark reads the first line as the first frame and the gaps between
// lines as the pauses in the drawing.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Display = struct _XDisplay;
using GLXDrawable = unsigned long;
using SwapBuffers = void (*)(Display *, GLXDrawable);

void recordSwap()
{
    static int log = -2;
    if (log == -2) {
        const char *path = std::getenv("KORVANE_BENCH_SWAP_LOG");
        log = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (log < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
    // One write per line, so lines from the render thread never interleave.
    if (write(log, line, size_t(length)) != length)
        return;
}

}  // namespace

extern "C" void glXSwapBuffers(Display *display, GLXDrawable drawable)
{
    static SwapBuffers next;
    if (!next)
        next = reinterpret_cast<SwapBuffers>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    next(display, drawable);
    recordSwap();
}
