/* Asks a top-level window to close the way a window manager's close box does:
 * a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Plain Xvfb has no
 * window manager, and xdotool can only destroy or kill a window.
 *
 *   close_window WINDOW-ID     (decimal, or hexadecimal with 0x)
 *
 * Exits 1 when the window does not take WM_DELETE_WINDOW or is gone. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>

static int badWindow = 0;

static int NoteError(Display *display, XErrorEvent *error) {
    (void)display;
    badWindow = error->error_code == BadWindow;
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: close_window WINDOW-ID\n");
        return 2;
    }
    char *end = NULL;
    const Window window = (Window)strtoul(argv[1], &end, 0);
    if (*argv[1] == '\0' || *end != '\0') {
        fprintf(stderr, "close_window: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "close_window: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(NoteError);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    /* A window manager only sends the message to a window that asks for it. */
    Atom *taken = NULL;
    int count = 0;
    int asks = 0;
    if (XGetWMProtocols(display, window, &taken, &count)) {
        for (int i = 0; i < count; ++i)
            asks |= taken[i] == deleteWindow;
        XFree(taken);
    }
    if (badWindow || !asks) {
        fprintf(stderr, "close_window: window %s %s\n", argv[1],
                badWindow ? "does not exist" : "does not take WM_DELETE_WINDOW");
        XCloseDisplay(display);
        return 1;
    }

    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    const int failed = badWindow;
    XCloseDisplay(display);
    return failed ? 1 : 0;
}
