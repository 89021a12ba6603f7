#include "Win32.h"

#include "vcl/FormWindow.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <algorithm>
#include <array>

namespace {

// The form's window: its frame (the peer's own window), the scrolled client
// area its controls live in, its font, and how far the controls reach.
struct FormPeer final : public WindowPeer, public FormWindow {
    explicit FormPeer(TForm *form) : form(form) {}
    ~FormPeer() override;

    HWND ClientHwnd() const override { return client; }
    HFONT Font() const override { return font; }

    bool FramePosition(int &left, int &top) const override;
    void SetBounds(int left, int top, int width, int height) override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetCaption(const AnsiString &caption) override;
    void SetColor(TColor color) override;
    void SetFont(const TFont &font) override;
    int TextHeightOf(const TFont &font) const override;
    void ApplyTabOrder(const std::vector<TWinControl *> &chain) override;
    void SetScrollExtent(int width, int height) override;
    void Show() override;

    TForm *const form;
    HWND client = nullptr;
    HFONT font = nullptr;
    int extentWidth = 0, extentHeight = 0;
    int scrollX = 0, scrollY = 0;
    // What the scroll bars and the pane were last set for (client width and
    // height, extent, scroll position), and whether that is being done now
    // and has resized the client area meanwhile.
    std::array<int, 6> scrolledFor{-1, -1, -1, -1, -1, -1};
    bool settingScrollBars = false, clientResized = false;
    HWND lastFocus = nullptr;
};

FormPeer *FormPeerOf(HWND frame) {
    return reinterpret_cast<FormPeer *>(GetPropW(frame, L"QuorvaineForm"));
}

HFONT MakeFont(const TFont &font) {
    return CreateFontW(font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, font.Charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name).c_str());
}

// The client area shows the part of the controls' extent the scroll bars
// point at; scroll bars come up only when the window is smaller than that.
void UpdateScrollBars(HWND frame, FormPeer *peer) {
    // A bar that comes or goes resizes the client area, and the WM_SIZE that
    // follows comes back here from inside SetScrollInfo: that call only asks
    // for another round, so that each round, and the pane, work from the
    // client area as it is, not as it was before a bar changed it.
    if (peer->settingScrollBars) {
        peer->clientResized = true;
        return;
    }
    peer->settingScrollBars = true;
    std::array<int, 6> state{};
    // A round can only take bars away or add them: two settle it.
    for (int round = 0; round < 4; ++round) {
        peer->clientResized = false;
        RECT client;
        GetClientRect(frame, &client);
        const int width = client.right, height = client.bottom;
        peer->scrollX = std::clamp(peer->scrollX, 0, std::max(0, peer->extentWidth - width));
        peer->scrollY = std::clamp(peer->scrollY, 0, std::max(0, peer->extentHeight - height));
        state = {width, height, peer->extentWidth, peer->extentHeight, peer->scrollX, peer->scrollY};
        // Set again as they are, the bars and the pane would still cost a
        // frame redraw and a move each: the form looks at them several
        // times while it is built and shown.
        if (state == peer->scrolledFor) {
            peer->settingScrollBars = false;
            return;
        }
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMax = peer->extentWidth - 1;
        info.nPage = static_cast<UINT>(width);
        info.nPos = peer->scrollX;
        SetScrollInfo(frame, SB_HORZ, &info, TRUE);
        info.nMax = peer->extentHeight - 1;
        info.nPage = static_cast<UINT>(height);
        info.nPos = peer->scrollY;
        SetScrollInfo(frame, SB_VERT, &info, TRUE);
        if (!peer->clientResized)
            break;
    }
    const auto [width, height, extentWidth, extentHeight, scrollX, scrollY] = state;
    SetWindowPos(peer->client, nullptr, -scrollX, -scrollY, std::max(width + scrollX, extentWidth),
                 std::max(height + scrollY, extentHeight), SWP_NOZORDER | SWP_NOACTIVATE);
    peer->scrolledFor = state;
    peer->settingScrollBars = false;
}

void Scroll(HWND frame, FormPeer *peer, int bar, WPARAM request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(frame, bar, &info);
    int position = info.nPos;
    switch (LOWORD(request)) {
    case SB_LINEUP: position -= 8; break;
    case SB_LINEDOWN: position += 8; break;
    case SB_PAGEUP: position -= static_cast<int>(info.nPage); break;
    case SB_PAGEDOWN: position += static_cast<int>(info.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    case SB_TOP: position = info.nMin; break;
    case SB_BOTTOM: position = info.nMax; break;
    default: return;
    }
    (bar == SB_HORZ ? peer->scrollX : peer->scrollY) = position;
    UpdateScrollBars(frame, peer);
}

LRESULT CALLBACK ClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (auto *button = dynamic_cast<TButton *>(ControlOf(reinterpret_cast<HWND>(lParam)))) {
            button->Click();
            return 0;
        }
    }
    // The pane has no frame to draw: the system's default would still take
    // a device context for it, which under Wine costs milliseconds a window.
    if (message == WM_NCPAINT)
        return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    FormPeer *peer = FormPeerOf(hwnd);
    if (peer == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CLOSE:
        // Hidden, not destroyed: the window lives until the process ends.
        if (peer->form->CloseQuery())
            ShowWindow(hwnd, SW_HIDE);
        return 0;
    case WM_SIZE:
        UpdateScrollBars(hwnd, peer);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        Scroll(hwnd, peer, message == WM_HSCROLL ? SB_HORZ : SB_VERT, wParam);
        return 0;
    case WM_ACTIVATE:
        // The focus goes back where it was when the window is active again
        // (after a box, or another program).
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(hwnd, focus))
                peer->lastFocus = focus;
        } else if (peer->lastFocus && IsWindowEnabled(peer->lastFocus)) {
            SetFocus(peer->lastFocus);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterFormClasses() {
    static const bool registered = [] {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW frame{};
        frame.cbSize = sizeof frame;
        frame.lpfnWndProc = FrameProc;
        frame.hInstance = instance;
        frame.hIcon = LoadIconW(instance, L"MAINICON");
        frame.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), 0));
        frame.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
        frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        frame.lpszClassName = L"QuorvaineForm";
        RegisterClassExW(&frame);
        WNDCLASSEXW client = frame;
        client.lpfnWndProc = ClientProc;
        client.hIcon = client.hIconSm = nullptr;
        client.lpszClassName = L"QuorvaineClient";
        RegisterClassExW(&client);
        return true;
    }();
    (void)registered;
}

// True when whatever started the program asked for a window shown as it is
// (not maximised, minimised or hidden).
bool StartsPlainlyShown() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (!(startup.dwFlags & STARTF_USESHOWWINDOW))
        return true;
    switch (startup.wShowWindow) {
    case SW_SHOWNORMAL:
    case SW_SHOW:
    case SW_SHOWDEFAULT:
        return true;
    default:
        return false;
    }
}

FormPeer::~FormPeer() {
    RemovePropW(hwnd, L"QuorvaineForm");
    DeleteObject(font);
}

bool FormPeer::FramePosition(int &left, int &top) const {
    RECT bounds;
    if (!GetWindowRect(hwnd, &bounds))
        return false;
    left = bounds.left;
    top = bounds.top;
    return true;
}

void FormPeer::SetBounds(int left, int top, int width, int height) {
    MoveWindow(hwnd, left, top, width, height, TRUE);
}

int FormPeer::ClientWidth() const {
    RECT area;
    GetClientRect(hwnd, &area);
    return area.right;
}

int FormPeer::ClientHeight() const {
    RECT area;
    GetClientRect(hwnd, &area);
    return area.bottom;
}

void FormPeer::SetCaption(const AnsiString &caption) { SetWindowTextW(hwnd, Wide(caption).c_str()); }

// clBtnFace is the window classes' own background; clWindowText the
// controls' own text colour.
void FormPeer::SetColor(TColor) {}

void FormPeer::SetFont(const TFont &given) {
    HFONT previous = font;
    font = MakeFont(given);
    for (TComponent *component : form->Components())
        if (auto *control = dynamic_cast<TControl *>(component); control && control->Parent() == form)
            ApplyFont(control, font);
    if (previous)
        DeleteObject(previous);
}

int FormPeer::TextHeightOf(const TFont &given) const {
    HFONT handle = MakeFont(given);
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, handle);
    SIZE size{};
    GetTextExtentPoint32W(dc, L"0", 1, &size);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    DeleteObject(handle);
    return size.cy;
}

// The focus moves in tab order: the message loop asks TabChain.
void FormPeer::ApplyTabOrder(const std::vector<TWinControl *> &) {}

void FormPeer::SetScrollExtent(int width, int height) {
    extentWidth = width;
    extentHeight = height;
    UpdateScrollBars(hwnd, this);
}

void FormPeer::Show() {
    RenderPictures(hwnd);
    if (StartsPlainlyShown()) {
        // Its controls' backgrounds are erased by the paint that follows at
        // once, not one window at a time while it comes up, which under Wine
        // costs over a millisecond a window.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_DEFERERASE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    } else {
        // As the shortcut that started the program asks: maximised or minimised.
        ShowWindow(hwnd, SW_SHOWDEFAULT);
    }
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
    // Only now: the focus given to a control of a hidden window activates
    // that window, a round of activation messages (and under Wine, of calls
    // to the X server) that showing it does again.
    if (TWinControl *control = form->ActiveControl())
        control->SetFocus();
}

} // namespace

NewFormWindow MakeFormWindow(TForm *form) {
    RegisterFormClasses();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto peer = std::make_unique<FormPeer>(form);
    peer->hwnd = CreateWindowExW(0, L"QuorvaineForm", L"",
                                 WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                 nullptr, instance, nullptr);
    if (peer->hwnd == nullptr)
        throw Exception("Impossible de cr\xE9" "er la fen\xEAtre");
    peer->client = CreateWindowExW(0, L"QuorvaineClient", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                   0, 0, 0, peer->hwnd, nullptr, instance, nullptr);
    SetPropW(peer->hwnd, L"QuorvaineForm", peer.get());
    FormWindow *window = peer.get();
    return {std::move(peer), window};
}
