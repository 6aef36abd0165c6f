// A graphics driver that passes the installer's probe but fails its window: preloaded into a
// process, lets the first KORVANE_GL_CONTEXTS_ALLOWED OpenGL contexts be created through GLX and
// fails the rest, as a driver that runs out of resources or refuses the window's format would.
// Each context asked for is reported on standard error.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void *Context;
typedef void *(*ProcAddressFunction)(const unsigned char *);
typedef Context (*CreateAttribsFunction)(void *, void *, Context, int, const int *);
typedef Context (*CreateNewFunction)(void *, void *, int, Context, int);
typedef Context (*CreateFunction)(void *, void *, Context, int);

static int contextAllowed(const char *function)
{
    static int asked = 0;
    const char *limit = getenv("KORVANE_GL_CONTEXTS_ALLOWED");
    const int number = __atomic_add_fetch(&asked, 1, __ATOMIC_SEQ_CST);
    const int allowed = number <= (limit ? atoi(limit) : 0);
    fprintf(stderr, "failing_gl_context: context %d (%s) %s\n", number, function, allowed ? "created" : "refused");
    return allowed;
}

static void *real(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

static CreateAttribsFunction realCreateAttribs;

static Context createContextAttribs(void *display, void *config, Context share, int direct, const int *attributes)
{
    if (!contextAllowed("glXCreateContextAttribsARB"))
        return NULL;
    return realCreateAttribs(display, config, share, direct, attributes);
}

void *glXGetProcAddress(const unsigned char *name)
{
    void *function = ((ProcAddressFunction)real("glXGetProcAddress"))(name);
    if (function && strcmp((const char *)name, "glXCreateContextAttribsARB") == 0) {
        realCreateAttribs = (CreateAttribsFunction)function;
        return (void *)createContextAttribs;
    }
    return function;
}

void *glXGetProcAddressARB(const unsigned char *name)
{
    return glXGetProcAddress(name);
}

Context glXCreateNewContext(void *display, void *config, int type, Context share, int direct)
{
    if (!contextAllowed("glXCreateNewContext"))
        return NULL;
    return ((CreateNewFunction)real("glXCreateNewContext"))(display, config, type, share, direct);
}

Context glXCreateContext(void *display, void *visual, Context share, int direct)
{
    if (!contextAllowed("glXCreateContext"))
        return NULL;
    return ((CreateFunction)real("glXCreateContext"))(display, visual, share, direct);
}
