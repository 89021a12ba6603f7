/* The start-up timeline of a Linux program, gathered from outside it: a
 * library preloaded into the tool (or the bare window) by startup.sh, which
 * notes the moment of each step the program takes through a library it
 * calls, and nothing in the program itself changes.
 *
 * Each mark is one line appended to the file $TIMELINE_FILE:
 *
 *   MS THREAD WHAT
 *
 * MS on the monotonic clock (first_frame prints its start on the same
 * clock), THREAD 0 for the program's first thread and 1, 2... for the others
 * in the order they were started. What is marked, and why it stands for a
 * step of the start-up:
 *
 *   main                   main() entered: every library loaded and
 *                          initialised
 *   toolkit                the QApplication made: the display connected
 *   caption                the first window caption given: the form is
 *                          being built
 *   dlopen NAME            a library asked for by bare name (the reader's)
 *   bound NAME             an entry looked up by a name starting with AC_:
 *                          the first one also says the library is loaded
 *   text                   a line edit's text set: the code read from the
 *                          card put in its box
 *   show / shown           the window asked to show, and back
 *   loop                   the event loop entered
 *   paint-image            a picture drawn
 *   thread-start / thread-end BY   a thread's life; BY is "std" for a
 *                          thread made through the C++ library (the
 *                          program's own: the first loads the font
 *                          configuration, the next render pictures),
 *                          "other" for the toolkit's
 *   join / joined          the first thread waiting for another to end
 *   jpeg-done              a JPEG decoded
 *   replies=N              with each mark: how many X replies the program
 *                          had waited for until then (its synchronous
 *                          requests; some of them come back pipelined)
 *
 * Built by startup.sh with the system's compiler; never linked into the
 * tool. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static atomic_int threadCount;
static _Thread_local int threadNumber; /* 0: the first thread */
static atomic_long replies;           /* synchronous X round trips */
static atomic_int captions;

static void Mark(const char *what, const char *detail) {
    static FILE *file;
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    pthread_mutex_lock(&lock);
    if (file == NULL) {
        const char *path = getenv("TIMELINE_FILE");
        file = path ? fopen(path, "a") : NULL;
    }
    if (file) {
        fprintf(file, "%.3f %d %s%s%s replies=%ld\n", now.tv_sec * 1e3 + now.tv_nsec / 1e6,
                threadNumber, what, detail ? " " : "", detail ? detail : "", atomic_load(&replies));
        fflush(file);
    }
    pthread_mutex_unlock(&lock);
}

/* The next definition of a symbol, after this library's own. */
static void *Next(const char *name) {
    void *next = dlsym(RTLD_NEXT, name);
    if (next == NULL) {
        fprintf(stderr, "timeline_preload: no %s\n", name);
        abort();
    }
    return next;
}

/* main */
typedef int (*MainFunction)(int, char **, char **);
static MainFunction realMain;

static int MarkedMain(int argc, char **argv, char **env) {
    Mark("main", NULL);
    return realMain(argc, argv, env);
}

int __libc_start_main(MainFunction main, int argc, char **argv, void (*init)(void), void (*fini)(void),
                      void (*rtldFini)(void), void *stackEnd) {
    typedef int (*Start)(MainFunction, int, char **, void (*)(void), void (*)(void), void (*)(void),
                         void *);
    realMain = main;
    return ((Start)Next("__libc_start_main"))(MarkedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

/* The reader library and its entries. dlopen searches the caller's run
 * path, so this one hands the call on as a jump, leaving the program as the
 * caller: the loading is marked when asked for, and done by the first entry
 * looked up. */
void *dlopen(const char *file, int mode) {
    static void *(*real)(const char *, int);
    if (real == NULL)
        real = (void *(*)(const char *, int))Next("dlopen");
    if (file && strchr(file, '/') == NULL)
        Mark("dlopen", file);
    return real(file, mode);
}

/* dlsym itself is looked up by version: RTLD_NEXT would find this one. */
void *dlsym(void *library, const char *name) {
    static void *(*real)(void *, const char *);
    if (real == NULL)
        real = (void *(*)(void *, const char *))dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (real == NULL)
        real = (void *(*)(void *, const char *))dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    void *entry = real(library, name);
    if (name && strncmp(name, "AC_", 3) == 0)
        Mark("bound", name);
    return entry;
}

/* Threads. */
struct Start {
    void *(*routine)(void *);
    void *argument;
    const char *by; /* "std" for a C++ thread (the program's own), else "other" */
};

static void *MarkedThread(void *data) {
    struct Start start = *(struct Start *)data;
    free(data);
    threadNumber = atomic_fetch_add(&threadCount, 1) + 1;
    Mark("thread-start", start.by);
    void *result = start.routine(start.argument);
    Mark("thread-end", start.by);
    return result;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *),
                   void *argument) {
    static int (*real)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    if (real == NULL)
        real = (int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *))Next(
            "pthread_create");
    struct Start *start = malloc(sizeof *start);
    if (start == NULL)
        return real(thread, attributes, routine, argument);
    start->routine = routine;
    start->argument = argument;
    Dl_info caller;
    start->by = dladdr(__builtin_return_address(0), &caller) && caller.dli_fname &&
                        strstr(caller.dli_fname, "libstdc++")
                    ? "std"
                    : "other";
    const int result = real(thread, attributes, MarkedThread, start);
    if (result != 0)
        free(start);
    return result;
}

int pthread_join(pthread_t thread, void **result) {
    static int (*real)(pthread_t, void **);
    if (real == NULL)
        real = (int (*)(pthread_t, void **))Next("pthread_join");
    Mark("join", NULL);
    const int status = real(thread, result);
    Mark("joined", NULL);
    return status;
}

/* libjpeg */
int jpeg_finish_decompress(void *decompressor) {
    static int (*real)(void *);
    if (real == NULL)
        real = (int (*)(void *))Next("jpeg_finish_decompress");
    const int result = real(decompressor);
    Mark("jpeg-done", NULL);
    return result;
}

/* X round trips: every request whose reply the program waits for. */
void *xcb_wait_for_reply(void *connection, unsigned int request, void **error) {
    static void *(*real)(void *, unsigned int, void **);
    if (real == NULL)
        real = (void *(*)(void *, unsigned int, void **))Next("xcb_wait_for_reply");
    atomic_fetch_add(&replies, 1);
    return real(connection, request, error);
}

void *xcb_wait_for_reply64(void *connection, unsigned long long request, void **error) {
    static void *(*real)(void *, unsigned long long, void **);
    if (real == NULL)
        real = (void *(*)(void *, unsigned long long, void **))Next("xcb_wait_for_reply64");
    atomic_fetch_add(&replies, 1);
    return real(connection, request, error);
}

/* Qt 6, by the symbols' C++ names (Itanium ABI). A member function takes
 * its object first. */

/* QApplication::QApplication(int &, char **, int) */
void _ZN12QApplicationC1ERiPPci(void *self, int *argc, char **argv, int flags) {
    static void (*real)(void *, int *, char **, int);
    if (real == NULL)
        real = (void (*)(void *, int *, char **, int))Next("_ZN12QApplicationC1ERiPPci");
    Mark("toolkit-begin", NULL);
    real(self, argc, argv, flags);
    Mark("toolkit", NULL);
}

/* QWidget::setWindowTitle(const QString &) */
void _ZN7QWidget14setWindowTitleERK7QString(void *self, const void *title) {
    static void (*real)(void *, const void *);
    if (real == NULL)
        real = (void (*)(void *, const void *))Next("_ZN7QWidget14setWindowTitleERK7QString");
    if (atomic_fetch_add(&captions, 1) == 0)
        Mark("caption", NULL);
    real(self, title);
}

/* QLineEdit::setText(const QString &) */
void _ZN9QLineEdit7setTextERK7QString(void *self, const void *text) {
    static void (*real)(void *, const void *);
    if (real == NULL)
        real = (void (*)(void *, const void *))Next("_ZN9QLineEdit7setTextERK7QString");
    real(self, text);
    Mark("text", NULL);
}

/* QWidget::show() */
void _ZN7QWidget4showEv(void *self) {
    static void (*real)(void *);
    if (real == NULL)
        real = (void (*)(void *))Next("_ZN7QWidget4showEv");
    Mark("show", NULL);
    real(self);
    Mark("shown", NULL);
}

/* QApplication::exec() */
int _ZN12QApplication4execEv(void) {
    static int (*real)(void);
    if (real == NULL)
        real = (int (*)(void))Next("_ZN12QApplication4execEv");
    Mark("loop", NULL);
    return real();
}

/* QPainter::drawImage(const QPointF &, const QImage &) */
void _ZN8QPainter9drawImageERK7QPointFRK6QImage(void *self, const void *at, const void *image) {
    static void (*real)(void *, const void *, const void *);
    if (real == NULL)
        real = (void (*)(void *, const void *, const void *))Next(
            "_ZN8QPainter9drawImageERK7QPointFRK6QImage");
    real(self, at, image);
    Mark("paint-image", NULL);
}
