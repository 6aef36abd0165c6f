// A graphics driver that passes the installer's probe but fails its window: preloaded into a
// process, lets the first KORVANE_GL_CONTEXTS_ALLOWED OpenGL contexts be created through GLX and
// fails the rest, as a driver that runs out of resources or refuses the window's format would.
// Each context asked for is reported on standard error.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Context = void *;
using ProcAddressFunction = void *(*)(const unsigned char *);
using CreateAttribsFunction = Context (*)(void *, void *, Context, int, const int *);
using CreateNewFunction = Context (*)(void *, void *, int, Context, int);
using CreateFunction = Context (*)(void *, void *, Context, int);

std::atomic<int> contextsAsked{0};
CreateAttribsFunction realCreateAttribs = nullptr;

bool contextAllowed(const char *function)
{
    const char *limit = std::getenv("KORVANE_GL_CONTEXTS_ALLOWED");
    const int number = ++contextsAsked;
    const bool allowed = number <= (limit ? std::atoi(limit) : 0);
    std::fprintf(stderr, "failing_gl_context: context %d (%s) %s\n", number, function, allowed ? "created" : "refused");
    return allowed;
}

template<typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

Context createContextAttribs(void *display, void *config, Context share, int direct, const int *attributes)
{
    if (!contextAllowed("glXCreateContextAttribsARB"))
        return nullptr;
    return realCreateAttribs(display, config, share, direct, attributes);
}

} // namespace

// Qt looks the attribute-list entry point up by name rather than linking it.
extern "C" void *glXGetProcAddress(const unsigned char *name)
{
    void *function = real<ProcAddressFunction>("glXGetProcAddress")(name);
    if (function && std::strcmp(reinterpret_cast<const char *>(name), "glXCreateContextAttribsARB") == 0) {
        realCreateAttribs = reinterpret_cast<CreateAttribsFunction>(function);
        return reinterpret_cast<void *>(&createContextAttribs);
    }
    return function;
}

extern "C" void *glXGetProcAddressARB(const unsigned char *name)
{
    return glXGetProcAddress(name);
}

extern "C" Context glXCreateNewContext(void *display, void *config, int type, Context share, int direct)
{
    if (!contextAllowed("glXCreateNewContext"))
        return nullptr;
    return real<CreateNewFunction>("glXCreateNewContext")(display, config, type, share, direct);
}

extern "C" Context glXCreateContext(void *display, void *visual, Context share, int direct)
{
    if (!contextAllowed("glXCreateContext"))
        return nullptr;
    return real<CreateFunction>("glXCreateContext")(display, visual, share, direct);
}
