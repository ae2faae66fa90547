/* Preloaded into a host under test: every attempt to open a path under $TOVRA_TEST_UNANSWERING
   blocks for good, as on a network share whose server has gone away. Nothing else changes. */

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The four wrappers call this before the real function: it returns for a path that does not match
   and never returns for one that does. An empty variable has to be ruled out here, since a
   comparison of length zero would match every path. */
static void hang_if_unanswering(const char* path) {
    const char* unanswering = getenv("TOVRA_TEST_UNANSWERING");
    if (unanswering == NULL || *unanswering == '\0' || path == NULL) return;
    /* A plain prefix comparison of bytes: with /mnt/a set, /mnt/a/x blocks, and so does /mnt/ab. */
    if (strncmp(path, unanswering, strlen(unanswering)) != 0) return;
    /* pause() returns once a signal handler has run, so without the loop a handled signal would
       let the open go on. */
    for (;;) pause();
}

static mode_t mode_argument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    hang_if_unanswering(path);
    /* RTLD_NEXT looks the name up in the libraries loaded after this one. Calling open by name
       would come straight back into this wrapper. */
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    hang_if_unanswering(path);
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    hang_if_unanswering(path);
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    return real(folder, path, flags, mode);
}

DIR* opendir(const char* path) {
    hang_if_unanswering(path);
    DIR* (*real)(const char*) = (DIR * (*)(const char*)) dlsym(RTLD_NEXT, "opendir");
    return real(path);
}
