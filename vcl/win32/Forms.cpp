#include "Win32.h"

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <algorithm>

namespace {

// The form's own state beside its frame window: the scrolled client area
// its controls live in, its font, and how far the controls reach.
struct FormState {
    TForm *form = nullptr;
    HWND client = nullptr;
    HFONT font = nullptr;
    int extentWidth = 0, extentHeight = 0;
    int scrollX = 0, scrollY = 0;
    HWND lastFocus = nullptr;
};

FormState *StateOf(HWND frame) {
    return reinterpret_cast<FormState *>(GetPropW(frame, L"QuorvaineForm"));
}

FormState *StateOf(const TForm *form) { return StateOf(HwndOf(form)); }

HFONT MakeFont(const TFont &font) {
    return CreateFontW(font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, font.Charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name).c_str());
}

// The client area shows the part of the controls' extent the scroll bars
// point at; scroll bars come up only when the window is smaller than that.
void UpdateScrollBars(HWND frame, FormState *state) {
    RECT client;
    GetClientRect(frame, &client);
    const int width = client.right, height = client.bottom;
    state->scrollX = std::clamp(state->scrollX, 0, std::max(0, state->extentWidth - width));
    state->scrollY = std::clamp(state->scrollY, 0, std::max(0, state->extentHeight - height));
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = state->extentWidth - 1;
    info.nPage = static_cast<UINT>(width);
    info.nPos = state->scrollX;
    SetScrollInfo(frame, SB_HORZ, &info, TRUE);
    info.nMax = state->extentHeight - 1;
    info.nPage = static_cast<UINT>(height);
    info.nPos = state->scrollY;
    SetScrollInfo(frame, SB_VERT, &info, TRUE);
    SetWindowPos(state->client, nullptr, -state->scrollX, -state->scrollY,
                 std::max(width + state->scrollX, state->extentWidth),
                 std::max(height + state->scrollY, state->extentHeight), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Scroll(HWND frame, FormState *state, int bar, WPARAM request) {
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
    (bar == SB_HORZ ? state->scrollX : state->scrollY) = position;
    UpdateScrollBars(frame, state);
}

LRESULT CALLBACK ClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (auto *button = dynamic_cast<TButton *>(ControlOf(reinterpret_cast<HWND>(lParam)))) {
            button->Click();
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    FormState *state = StateOf(hwnd);
    if (state == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CLOSE:
        // Hidden, not destroyed: the window lives until the process ends.
        if (state->form->CloseQuery())
            ShowWindow(hwnd, SW_HIDE);
        return 0;
    case WM_SIZE:
        UpdateScrollBars(hwnd, state);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        Scroll(hwnd, state, message == WM_HSCROLL ? SB_HORZ : SB_VERT, wParam);
        return 0;
    case WM_ACTIVATE:
        // The focus goes back where it was when the window is active again
        // (after a box, or another program).
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(hwnd, focus))
                state->lastFocus = focus;
        } else if (state->lastFocus && IsWindowEnabled(state->lastFocus)) {
            SetFocus(state->lastFocus);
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

ControlPeer *NewFormPeer() {
    RegisterFormClasses();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto *peer = new ControlPeer;
    peer->hwnd = CreateWindowExW(0, L"QuorvaineForm", L"",
                                 WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                 nullptr, instance, nullptr);
    if (peer->hwnd == nullptr) {
        delete peer;
        throw Exception("Impossible de cr\xE9" "er la fen\xEAtre");
    }
    auto *state = new FormState;
    state->client = CreateWindowExW(0, L"QuorvaineClient", L"",
                                    WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, peer->hwnd,
                                    nullptr, instance, nullptr);
    SetPropW(peer->hwnd, L"QuorvaineForm", state);
    return peer;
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

} // namespace

HWND ClientHwndOf(const TWinControl *control) {
    if (auto *form = dynamic_cast<const TForm *>(control))
        return StateOf(form)->client;
    return HwndOf(control);
}

HFONT FontOf(const TWinControl *parent) {
    if (auto *form = dynamic_cast<const TForm *>(parent))
        return StateOf(form)->font;
    return reinterpret_cast<HFONT>(SendMessageW(HwndOf(parent), WM_GETFONT, 0, 0));
}

TForm::TForm(TComponent *owner) : TWinControl(owner, NewFormPeer()) {
    StateOf(this)->form = this;
    SetColor(color_);
    SetFont(font_);
}

TForm::~TForm() {
    if (Application)
        Application->FormDestroyed(this);
    // The controls' windows go first (they use the font), then the state.
    DestroyComponents();
    if (FormState *state = StateOf(this)) {
        RemovePropW(HwndOf(this), L"QuorvaineForm");
        DeleteObject(state->font);
        delete state;
    }
}

int TForm::Left() const {
    RECT bounds;
    return GetWindowRect(HwndOf(this), &bounds) ? bounds.left : left_;
}

int TForm::Top() const {
    RECT bounds;
    return GetWindowRect(HwndOf(this), &bounds) ? bounds.top : top_;
}

void TForm::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    MoveWindow(HwndOf(this), left, top, width, height, TRUE);
}

int TForm::ClientWidth() const {
    RECT client;
    GetClientRect(HwndOf(this), &client);
    return client.right;
}

int TForm::ClientHeight() const {
    RECT client;
    GetClientRect(HwndOf(this), &client);
    return client.bottom;
}

void TForm::SetCaption(const AnsiString &caption) {
    caption_ = caption;
    SetWindowTextW(HwndOf(this), Wide(caption).c_str());
}

// clBtnFace is the window classes' own background; clWindowText the
// controls' own text colour.
void TForm::SetColor(TColor color) { color_ = color; }

void TForm::SetFont(const TFont &font) {
    font_ = font;
    FormState *state = StateOf(this);
    HFONT previous = state->font;
    state->font = MakeFont(font);
    for (TComponent *component : Components())
        if (auto *control = dynamic_cast<TControl *>(component); control && control->Parent() == this)
            ApplyFont(control, state->font);
    if (previous)
        DeleteObject(previous);
}

int TForm::TextHeightOf(const TFont &font) {
    HFONT handle = MakeFont(font);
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
void TForm::ApplyTabOrder() {}

void TForm::SetScrollExtent(int width, int height) {
    FormState *state = StateOf(this);
    state->extentWidth = width;
    state->extentHeight = height;
    UpdateScrollBars(HwndOf(this), state);
}

void TForm::ShowWindow() {
    HWND frame = HwndOf(this);
    if (StartsPlainlyShown()) {
        // Its controls' backgrounds are erased by the paint that follows at
        // once, not one window at a time while it comes up, which under Wine
        // costs over a millisecond a window.
        SetWindowPos(frame, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_DEFERERASE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    } else {
        // As the shortcut that started the program asks: maximised or minimised.
        ::ShowWindow(frame, SW_SHOWDEFAULT);
    }
    UpdateWindow(frame);
    SetForegroundWindow(frame);
    // Only now: the focus given to a control of a hidden window activates
    // that window, a round of activation messages (and under Wine, of calls
    // to the X server) that showing it does again.
    if (TWinControl *control = ActiveControl())
        control->SetFocus();
}

void TForm::Close() { PostMessageW(HwndOf(this), WM_CLOSE, 0, 0); }
