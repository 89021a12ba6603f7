/* Prints what a top-level window of another program shows, for the
 * end-to-end tests under Wine: run in the same prefix as that program.
 *
 *   inspect_window [--names] CAPTION         the window whose caption is exactly CAPTION
 *   inspect_window [--names] --prefix TEXT   the first one whose caption starts with TEXT
 *
 * Output, UTF-8, one line each:
 *   window "CAPTION" X,Y WxH client WxH at X,Y visible|hidden   (screen pixels)
 *   close-box X,Y                        (screen point of the caption's close box, if any)
 *   button-face R,G,B                    (the system's colour of a form's bare background)
 *   CLASS X,Y WxH enabled|disabled focus|- "TEXT"   (one per control, parents
 *                                         first, relative to its parent's client area)
 * and with --names, then, what a screen reader hears of each control
 * (MSAA's name and value of its client object, as AccessibleObjectFromWindow
 * gives them; "-" for none):
 *   name CLASS X,Y "NAME" "VALUE"
 * Exit status: 0 when found, 1 when no such window, 2 on a bad command line,
 * 3 when COM cannot start or the output cannot be written.
 */
#include <windows.h>

/* The GUIDs of oleacc.h defined here: the import library's IID_IAccessible
 * can resolve to an import thunk, not the GUID. */
#include <initguid.h>

#include <oleacc.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

enum { TextMax = 1024 };

struct search {
    const wchar_t *caption;
    int prefix;
    HWND found;
};

static BOOL CALLBACK match_window(HWND window, LPARAM data) {
    struct search *search = (struct search *)data;
    wchar_t text[TextMax];
    /* A top-level window's caption is kept by the system: no message to a
     * program that may be busy. */
    int length = GetWindowTextW(window, text, TextMax);
    size_t wanted = wcslen(search->caption);
    int same = search->prefix ? (size_t)length >= wanted && wcsncmp(text, search->caption, wanted) == 0
                              : wcscmp(text, search->caption) == 0;
    if (!same)
        return TRUE;
    /* A visible one wins over one still hidden. */
    if (!search->found || (!IsWindowVisible(search->found) && IsWindowVisible(window)))
        search->found = window;
    return TRUE;
}

static void put_utf8(const wchar_t *text) {
    if (text == NULL) {
        fputs("-", stdout);
        return;
    }
    char bytes[TextMax * 4];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
    if (length > 0)
        fwrite(bytes, 1, (size_t)length - 1, stdout);
}

/* A control's current text: an edit box's lives in its own process, so it is
 * asked for with WM_GETTEXT, which the system carries across. */
static void control_text(HWND control, wchar_t *text) {
    DWORD_PTR length = 0;
    text[0] = 0;
    if (SendMessageTimeoutW(control, WM_GETTEXT, TextMax, (LPARAM)text, SMTO_ABORTIFHUNG, 2000,
                            &length) == 0)
        text[0] = 0;
    text[TextMax - 1] = 0;
}

static LRESULT hit_test(HWND window, int x, int y) {
    DWORD_PTR hit = HTNOWHERE;
    if (SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000,
                            &hit) == 0)
        return HTNOWHERE;
    return (LRESULT)hit;
}

/* The close box as the window itself reports it: the middle of the run of
 * points near the top right that hit-test as HTCLOSE. */
static void print_close_box(HWND window, const RECT *frame) {
    int x, y, left = -1, right = -1;
    for (y = frame->top; y < frame->top + 48 && y < frame->bottom; y++)
        if (hit_test(window, frame->right - 12, y) == HTCLOSE)
            break;
    if (y >= frame->top + 48 || y >= frame->bottom)
        return;
    for (x = frame->right - 1; x > frame->left && x > frame->right - 96; x--) {
        int close = hit_test(window, x, y) == HTCLOSE;
        if (close && right < 0)
            right = x;
        if (close)
            left = x;
        else if (right >= 0)
            break;
    }
    int top = y, bottom = y;
    while (bottom + 1 < frame->bottom && hit_test(window, (left + right) / 2, bottom + 1) == HTCLOSE)
        bottom++;
    printf("close-box %d,%d\n", (left + right) / 2, (top + bottom) / 2);
}

/* A control's class and its place in its own parent's client area. */
static void print_place(HWND control) {
    wchar_t class_name[256];
    RECT box;
    if (GetClassNameW(control, class_name, 256) == 0)
        class_name[0] = 0;
    GetWindowRect(control, &box);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), (POINT *)&box, 2);
    put_utf8(class_name);
    printf(" %ld,%ld", box.left, box.top);
}

/* Every control, nested ones included (the tool's controls sit on a pane
 * filling the client area). */
static BOOL CALLBACK print_control(HWND control, LPARAM focus) {
    wchar_t text[TextMax];
    RECT box;
    control_text(control, text);
    GetWindowRect(control, &box);
    print_place(control);
    printf(" %ldx%ld %s %s \"", box.right - box.left, box.bottom - box.top,
           IsWindowEnabled(control) ? "enabled" : "disabled", control == (HWND)focus ? "focus" : "-");
    put_utf8(text);
    printf("\"\n");
    return TRUE;
}

/* The name and value of a control's client object, read as a screen reader
 * reads them: across processes, through the system's accessibility layer. */
static BOOL CALLBACK print_name(HWND control, LPARAM unused) {
    IAccessible *object = NULL;
    VARIANT self;
    BSTR name = NULL, value = NULL;
    (void)unused;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    if (SUCCEEDED(AccessibleObjectFromWindow(control, (DWORD)OBJID_CLIENT, &IID_IAccessible,
                                             (void **)&object))) {
        if (object->lpVtbl->get_accName(object, self, &name) != S_OK)
            name = NULL;
        if (object->lpVtbl->get_accValue(object, self, &value) != S_OK)
            value = NULL;
        object->lpVtbl->Release(object);
    }
    printf("name ");
    print_place(control);
    printf(" \"");
    put_utf8(name);
    printf("\" \"");
    put_utf8(value);
    printf("\"\n");
    SysFreeString(name);
    SysFreeString(value);
    return TRUE;
}

int wmain(int argc, wchar_t **argv) {
    struct search search = {NULL, 0, NULL};
    int names = 0;
    /* Lines end in \n alone, as the scripts reading them expect. */
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc >= 2 && wcscmp(argv[1], L"--names") == 0) {
        names = 1;
        argc--;
        argv++;
    }
    if (argc == 3 && wcscmp(argv[1], L"--prefix") == 0) {
        search.caption = argv[2];
        search.prefix = 1;
    } else if (argc == 2) {
        search.caption = argv[1];
    } else {
        fprintf(stderr, "usage: inspect_window [--names] CAPTION | [--names] --prefix TEXT\n");
        return 2;
    }
    EnumWindows(match_window, (LPARAM)&search);
    if (!search.found) {
        fprintf(stderr, "inspect_window: no window with that caption\n");
        return 1;
    }

    HWND window = search.found;
    wchar_t caption[TextMax];
    RECT frame, client;
    POINT origin = {0, 0};
    GetWindowTextW(window, caption, TextMax);
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    ClientToScreen(window, &origin);
    printf("window \"");
    put_utf8(caption);
    printf("\" %ld,%ld %ldx%ld client %ldx%ld at %ld,%ld %s\n", frame.left, frame.top,
           frame.right - frame.left, frame.bottom - frame.top, client.right, client.bottom,
           origin.x, origin.y, IsWindowVisible(window) ? "visible" : "hidden");
    print_close_box(window, &frame);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    printf("button-face %d,%d,%d\n", GetRValue(face), GetGValue(face), GetBValue(face));

    /* The focus is held per thread: ask the window's own thread. */
    GUITHREADINFO thread = {.cbSize = sizeof thread};
    HWND focus = NULL;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &thread))
        focus = thread.hwndFocus;
    EnumChildWindows(window, print_control, (LPARAM)focus);
    if (names) {
        if (FAILED(CoInitialize(NULL))) {
            fprintf(stderr, "inspect_window: COM cannot start\n");
            return 3;
        }
        EnumChildWindows(window, print_name, 0);
        CoUninitialize();
    }
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 3;
}
