/* The Windows start-up benchmark's baseline: the least a Win32 program showing
 * the code can do. One window at the tool's place and outer size, with a
 * caption as long as the tool's, the tool's font, and one label with the code
 * where the tool's Edit1 shows it (client 24,258, 97x21). With --hidden it
 * makes the window without showing it and waits: startup-windows.sh runs it
 * so to keep Wine's desktop up between the measured starts. */
#include <windows.h>

#include <wchar.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
    (void)previous;
    const int hidden = commandLine && wcscmp(commandLine, L"--hidden") == 0;
    WNDCLASSEXW windowClass = {0};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(NULL, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"BareWindow";
    if (!RegisterClassExW(&windowClass))
        return 1;

    HWND window = CreateWindowExW(0, L"BareWindow",
                                  L"Bare window   Lecture  &  Ecriture  des Cartes \x00E0 puces I2C  ",
                                  WS_OVERLAPPEDWINDOW, 290, 165, 436, 353, NULL, NULL, instance, NULL);
    if (window == NULL)
        return 1;
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    HWND label = CreateWindowExW(0, L"STATIC", L"1234", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP,
                                 24, 258, 97, 21, window, NULL, instance, NULL);
    if (label == NULL)
        return 1;
    SendMessageW(label, WM_SETFONT, (WPARAM)font, FALSE);

    if (!hidden) {
        ShowWindow(window, show);
        UpdateWindow(window);
    }
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DeleteObject(font);
    return (int)message.wParam;
}
