#include "Win32.h"

#include "vcl/Forms.h"

namespace {

// Marks the windows of our own controls; other windows of the thread have
// no such property.
const wchar_t ControlProperty[] = L"QuorvaineControl";

LRESULT CALLBACK ParkingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

HWND ParkingWindow() {
    static HWND parking = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = ParkingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QuorvaineParking";
        RegisterClassExW(&windowClass);
        // A hidden top-level window: children can be made before they have a
        // form to go to.
        return CreateWindowExW(0, L"QuorvaineParking", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }();
    return parking;
}

std::unique_ptr<WindowPeer> NewChildPeer(const wchar_t *className, DWORD style, DWORD extendedStyle,
                                         TComponent *owner, TControl *control) {
    // Made where it will most likely go: moving a window to another parent
    // costs the system a hide and a show (a few milliseconds each under Wine).
    auto *form = dynamic_cast<TForm *>(owner);
    auto peer = std::make_unique<WindowPeer>();
    peer->hwnd = CreateWindowExW(extendedStyle, className, L"", WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0,
                                 0, 0, form ? ClientHwndOf(form) : ParkingWindow(), nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (peer->hwnd == nullptr)
        throw Exception("Impossible de cr\xE9" "er un contr\xF4le");
    SetPropW(peer->hwnd, ControlProperty, control);
    return peer;
}

WindowPeer::~WindowPeer() {
    if (hwnd) {
        RemovePropW(hwnd, ControlProperty);
        DestroyWindow(hwnd);
    }
}

HFONT WindowPeer::Font() const { return reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)); }

TControl *ControlOf(HWND hwnd) {
    return hwnd ? static_cast<TControl *>(GetPropW(hwnd, ControlProperty)) : nullptr;
}

TControl::TControl(TComponent *owner, std::unique_ptr<ControlPeer> peer)
    : TComponent(owner), peer_(std::move(peer)) {}

TControl::~TControl() {
    // Owned controls go first: their windows are children of this one.
    DestroyComponents();
}

int TControl::Left() const { return PeerOf(this)->left; }
int TControl::Top() const { return PeerOf(this)->top; }
int TControl::Width() const { return PeerOf(this)->width; }
int TControl::Height() const { return PeerOf(this)->height; }

void TControl::SetBounds(int left, int top, int width, int height) {
    WindowPeer *peer = PeerOf(this);
    // Moving a window to where it is still costs the system its work (round
    // trips to the Wine server): a form sets each bound in turn.
    if (left == peer->left && top == peer->top && width == peer->width && height == peer->height)
        return;
    peer->left = left;
    peer->top = top;
    peer->width = width;
    peer->height = height;
    SetWindowPos(peer->hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (peer->autoSize)
        FitToText(this);
}

void TControl::SetParent(TWinControl *parent) {
    parent_ = parent;
    WindowPeer *peer = PeerOf(this);
    HWND target = parent ? ClientHwndOf(parent) : ParkingWindow();
    if (GetParent(peer->hwnd) != target)
        ::SetParent(peer->hwnd, target);
    if (parent)
        ApplyFont(this, FontOf(parent));
    // Stacked in the order the controls are put on the form (the last on
    // top), and shown with its parent.
    SetWindowPos(peer->hwnd, HWND_TOP, peer->left, peer->top, peer->width, peer->height,
                 SWP_NOACTIVATE | (parent ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

bool TControl::Enabled() const { return IsWindowEnabled(HwndOf(this)) != FALSE; }

void TControl::SetEnabled(bool enabled) { EnableWindow(HwndOf(this), enabled ? TRUE : FALSE); }

void TWinControl::SetFocus() { ::SetFocus(HwndOf(this)); }

void ApplyFont(TControl *control, HFONT font) {
    SendMessageW(HwndOf(control), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (PeerOf(control)->autoSize)
        FitToText(control);
}

namespace {

// A device context to measure text in: a window's own costs the system a
// visible region each time (under Wine, over a millisecond), where the
// screen's metrics are the same.
HDC MeasuringContext() {
    static HDC context = CreateCompatibleDC(nullptr);
    return context;
}

} // namespace

void FitToText(TControl *control) {
    WindowPeer *peer = PeerOf(control);
    const int length = GetWindowTextLengthW(peer->hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(peer->hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    HDC dc = MeasuringContext();
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(peer->hwnd, WM_GETFONT, 0, 0));
    HGDIOBJ previous = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    SIZE size{};
    // A label as high as its font's text, even when its caption is empty.
    GetTextExtentPoint32W(dc, text.empty() ? L"0" : text.c_str(), text.empty() ? 1 : length, &size);
    if (text.empty())
        size.cx = 0;
    SelectObject(dc, previous);
    if (size.cx == peer->width && size.cy == peer->height)
        return;
    peer->width = size.cx;
    peer->height = size.cy;
    SetWindowPos(peer->hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}
