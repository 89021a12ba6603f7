/* Resizes a top-level window of another program, as a user dragging its
 * frame would, for the end-to-end tests under Wine (xdotool's resize of the X
 * window is undone by Wine): run in the same prefix as that program.
 *
 *   resize_window --prefix TEXT WIDTHxHEIGHT [--scroll-to-end]
 *
 * The first window whose caption starts with TEXT gets that outer size; with
 * --scroll-to-end, then, its scroll bars are moved to their ends (bottom,
 * right), as by the keys a scroll bar takes. Exit status: 0 when done, 1 when
 * no such window, 2 on a bad command line.
 */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

struct search {
    const wchar_t *prefix;
    HWND found;
};

static BOOL CALLBACK match_window(HWND window, LPARAM lParam) {
    struct search *search = (struct search *)lParam;
    wchar_t caption[512];
    GetWindowTextW(window, caption, 512);
    if (wcsncmp(caption, search->prefix, wcslen(search->prefix)) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

int wmain(int argc, wchar_t **argv) {
    struct search search = {NULL, NULL};
    int width = 0, height = 0;
    wchar_t rest = 0;
    if ((argc != 4 && argc != 5) || wcscmp(argv[1], L"--prefix") != 0 ||
        swscanf(argv[3], L"%dx%d%lc", &width, &height, &rest) != 2 || width <= 0 || height <= 0 ||
        (argc == 5 && wcscmp(argv[4], L"--scroll-to-end") != 0)) {
        fprintf(stderr, "usage: resize_window --prefix TEXT WIDTHxHEIGHT [--scroll-to-end]\n");
        return 2;
    }
    search.prefix = argv[2];
    EnumWindows(match_window, (LPARAM)&search);
    if (search.found == NULL) {
        fprintf(stderr, "resize_window: no window with that caption\n");
        return 1;
    }
    /* Sent, not posted: when this returns, the window has taken the size. */
    SetWindowPos(search.found, NULL, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (argc == 5) {
        SendMessageW(search.found, WM_VSCROLL, SB_BOTTOM, 0);
        SendMessageW(search.found, WM_HSCROLL, SB_RIGHT, 0);
    }
    return 0;
}
