// Preloaded into a Qt Quick program by the scene benchmark: appends the monotonic time of every
// buffer swap (one frame put on the screen) to the file named by KORVANE_BENCH_SWAP_LOG, one line
// of nanoseconds each. On Qt Quick's software renderer a frame reaches the screen as image puts
// from shared memory instead (Qt's X11 backing store), one for each rectangle of the region that
// changed, issued back to back: puts less than a millisecond after the one before belong to the
// same frame. The benchmark reads the first line as the first frame and the gaps between lines as
// the pauses in the drawing.
#include <cstdint>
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
// libxcb's own types, without its development headers: a request's cookie, the connection.
struct VoidCookie {
    unsigned int sequence;
};
using ShmPutImage = VoidCookie (*)(void *, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                   uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);

// Puts closer together than this are the rectangles of one frame.
constexpr long long kSameFrameNs = 1000000;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void recordSwap(long long now)
{
    static int log = -2;
    if (log == -2) {
        const char *path = std::getenv("KORVANE_BENCH_SWAP_LOG");
        log = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (log < 0)
        return;
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%lld\n", now);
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
    recordSwap(monotonicNs());
}

extern "C" VoidCookie xcb_shm_put_image(void *connection, uint32_t drawable, uint32_t gc, uint16_t totalWidth,
                                        uint16_t totalHeight, uint16_t sourceX, uint16_t sourceY, uint16_t sourceWidth,
                                        uint16_t sourceHeight, int16_t x, int16_t y, uint8_t depth, uint8_t format,
                                        uint8_t sendEvent, uint32_t segment, uint32_t offset)
{
    static ShmPutImage next;
    if (!next) {
        // Qt's X11 plugin is opened with its libraries kept local: the library is found by name.
        void *library = dlopen("libxcb-shm.so.0", RTLD_NOW | RTLD_NOLOAD);
        next = reinterpret_cast<ShmPutImage>(library ? dlsym(library, "xcb_shm_put_image")
                                                     : dlsym(RTLD_NEXT, "xcb_shm_put_image"));
    }
    const VoidCookie cookie = next(connection, drawable, gc, totalWidth, totalHeight, sourceX, sourceY, sourceWidth,
                                   sourceHeight, x, y, depth, format, sendEvent, segment, offset);
    static long long previousPut;
    const long long now = monotonicNs();
    if (now - previousPut >= kSameFrameNs)
        recordSwap(now);
    previousPut = now;
    return cookie;
}
