/* Starts a program and times, from outside and without changing it, how long
 * its window takes to show what it is for:
 *
 *   map    the window named NAME... is mapped (a MapNotify on the root window;
 *          with no window manager, a top-level window is a child of the root)
 *   frame  the region X,Y,W,H of that window, read back from the X server,
 *          holds drawn text: the first painted frame with the code in it. The
 *          server holds no pixels of a window until the program draws them
 *          (the root behind is black, Xvfb -br), so this is the moment the
 *          program's first frame reached the screen, not when it was asked
 *          for. The region is read every half millisecond.
 *   cpu    the processor time of all its threads until that moment
 *   hwm    its peak resident memory (VmHWM), read SETTLE ms after the frame
 *
 * then ends the program with SIGTERM and prints one line:
 *
 *   map_ms=... frame_ms=... cpu_ms=... hwm_kb=... start_ms=... start_raw_ms=...
 *
 * start_ms is the moment the program was started on the monotonic clock,
 * start_raw_ms on the raw one (Wine's tick count), so that marks taken on
 * those clocks inside the program can be put on the same time line.
 *
 *   first_frame NAME-PREFIX X,Y,W,H SETTLE-MS PROGRAM [ARGUMENT...]
 *
 * With FIRST_FRAME_DUMP=FILE.pgm set, the region as it was when the text was
 * first seen is written there, to check the method by eye.
 *
 * Exits 1, with a message, when the window or the text does not come up
 * within 30 s or the program ends first. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void Pause(long microseconds) {
    struct timespec t = {microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static int IgnoreError(Display *display, XErrorEvent *error) {
    (void)display;
    (void)error;
    return 0;
}

static pid_t child;

static void Stop(void) {
    if (child <= 0)
        return;
    kill(child, SIGTERM);
    for (int i = 0; i < 200 && waitpid(child, NULL, WNOHANG) == 0; ++i)
        Pause(10000);
    if (waitpid(child, NULL, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
    }
    child = 0;
}

static void Fail(const char *why) {
    fprintf(stderr, "first_frame: %s\n", why);
    Stop();
    exit(1);
}

static int Ended(void) {
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
        child = 0;
        return 1;
    }
    return 0;
}

/* WM_NAME, whatever its encoding: the prefix is plain ASCII. */
static int NameStarts(Display *display, Window window, const char *prefix) {
    XTextProperty name;
    int matches = 0;
    if (XGetWMName(display, window, &name) && name.value) {
        matches = name.nitems >= strlen(prefix) &&
                  strncmp((const char *)name.value, prefix, strlen(prefix)) == 0;
        XFree(name.value);
    }
    return matches;
}

/* Text on a painted background: most pixels share one light shade, and a
 * few (the glyphs) differ from it clearly. Unpainted, the region is the
 * black of the root. */
static int TextDrawn(XImage *image) {
    const int count = image->width * image->height;
    int histogram[256] = {0};
    unsigned char *luma = malloc((size_t)count);
    for (int y = 0, i = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x, ++i) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            luma[i] = (unsigned char)((r * 299 + g * 587 + b * 114) / 1000);
            ++histogram[luma[i]];
        }
    int background = 0;
    for (int v = 1; v < 256; ++v)
        if (histogram[v] > histogram[background])
            background = v;
    int glyphs = 0;
    for (int i = 0; i < count; ++i)
        glyphs += abs(luma[i] - background) >= 40;
    free(luma);
    return background >= 160 && glyphs >= 10;
}

/* Time on a processor of all the program's threads, from the scheduler's
 * nanosecond counts (/proc/PID/task/TID/schedstat). */
static double ProcessCpuMs(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *tasks = opendir(path);
    if (tasks == NULL)
        return -1;
    double total = 0;
    for (struct dirent *task; (task = readdir(tasks)) != NULL;) {
        if (task->d_name[0] == '.')
            continue;
        char file[400];
        unsigned long long ns = 0;
        snprintf(file, sizeof file, "%s/%s/schedstat", path, task->d_name);
        FILE *stat = fopen(file, "r");
        if (stat == NULL)
            continue;
        if (fscanf(stat, "%llu", &ns) == 1)
            total += ns / 1e6;
        fclose(stat);
    }
    closedir(tasks);
    return total;
}

/* The region as the frame was seen, in grey (PGM), for checking by eye. */
static void Dump(XImage *image, const char *path) {
    FILE *file = path ? fopen(path, "wb") : NULL;
    if (file == NULL)
        return;
    fprintf(file, "P5\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            fputc((int)((((pixel >> 16) & 0xFF) * 299 + ((pixel >> 8) & 0xFF) * 587 +
                         (pixel & 0xFF) * 114) / 1000), file);
        }
    fclose(file);
}

static long PeakResidentKb(pid_t pid) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *file = fopen(path, "r");
    long kb = -1;
    if (file == NULL)
        return -1;
    while (fgets(line, sizeof line, file))
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    fclose(file);
    return kb;
}

int main(int argc, char **argv) {
    int x, y, width, height;
    if (argc < 5 || sscanf(argv[2], "%d,%d,%d,%d", &x, &y, &width, &height) != 4) {
        fprintf(stderr, "usage: first_frame NAME-PREFIX X,Y,W,H SETTLE-MS PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const char *prefix = argv[1];
    const long settleMs = atol(argv[3]);

    Display *display = XOpenDisplay(NULL);
    if (display == NULL)
        Fail("cannot open the display");
    XSetErrorHandler(IgnoreError);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = Now();
    struct timespec raw;
    clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
    child = fork();
    if (child < 0)
        Fail("cannot fork");
    if (child == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }

    /* The window. */
    Window window = 0;
    double mapped = 0;
    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    while (window == 0) {
        while (window == 0 && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && NameStarts(display, event.xmap.window, prefix)) {
                mapped = Now();
                window = event.xmap.window;
            }
        }
        if (window)
            break;
        if (Ended())
            Fail("the program ended before its window came up");
        if (Now() - start > 30000)
            Fail("no window within 30 s");
        poll(&connection, 1, 10);
    }

    /* The first frame with the text in the region. */
    double frame = 0;
    while (frame == 0) {
        XImage *image = XGetImage(display, window, x, y, (unsigned)width, (unsigned)height,
                                  AllPlanes, ZPixmap);
        if (image) {
            if (TextDrawn(image)) {
                frame = Now();
                Dump(image, getenv("FIRST_FRAME_DUMP"));
            }
            XDestroyImage(image);
        }
        if (frame)
            break;
        if (Ended())
            Fail("the program ended before its first frame");
        if (Now() - start > 30000)
            Fail("no text in the region within 30 s");
        Pause(500);
    }
    const double cpuMs = ProcessCpuMs(child);

    Pause(settleMs * 1000);
    const long peakKb = PeakResidentKb(child);
    if (Ended())
        Fail("the program ended before it was told to");
    Stop();
    XCloseDisplay(display);
    printf("map_ms=%.1f frame_ms=%.1f cpu_ms=%.1f hwm_kb=%ld start_ms=%.3f start_raw_ms=%.3f\n",
           mapped - start, frame - start, cpuMs, peakKb, start,
           raw.tv_sec * 1e3 + raw.tv_nsec / 1e6);
    return 0;
}
