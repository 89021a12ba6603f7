// The Win32 backend's peer of a control, the window behind it, and the
// helpers its controls share (win32/Controls.cpp); with them, <windows.h>
// and the texts as UTF-16 (win32/Ansi.h). For the backend and its tests
// only.
#pragma once

// The layer's headers first: their constants of the system's names (MB_OK,
// IDOK...) are declared before <windows.h> makes those names macros.
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace win32 {
// The layer's constants, kept before the system's macros hide them.
inline constexpr int LayerBoxFlags[] = {MB_OK, MB_OKCANCEL, MB_ICONERROR, IDOK, IDCANCEL};
inline constexpr std::uint8_t LayerCharset = DEFAULT_CHARSET;
} // namespace win32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The system's MessageBox macro would rename the layer's method; the backend
// calls MessageBoxW by its name.
#undef MessageBox

// The layer's flags, answers and character set go to the system as they are.
static_assert(win32::LayerBoxFlags[0] == MB_OK && win32::LayerBoxFlags[1] == MB_OKCANCEL &&
              win32::LayerBoxFlags[2] == MB_ICONERROR && win32::LayerBoxFlags[3] == IDOK &&
              win32::LayerBoxFlags[4] == IDCANCEL && win32::LayerCharset == DEFAULT_CHARSET);

#include "Ansi.h"

#include <memory>

// Owns the window: destroyed with the control, after the controls the
// control owns (whose windows are children of this one).
class WindowPeer : public ControlPeer {
public:
    ~WindowPeer() override;

    // The window the control's children are put in: for a form, its
    // scrolled client area.
    virtual HWND ClientHwnd() const { return hwnd; }
    // The font the control's children are drawn with: a form's is its own
    // (shared, owned by the form).
    virtual HFONT Font() const;

    HWND hwnd = nullptr;
    // Where the control is, relative to its parent's client area: windows do
    // not move by themselves, so the layer keeps what it set.
    int left = 0, top = 0, width = 0, height = 0;
    // Sizes itself to its text (a label).
    bool autoSize = false;
};

inline WindowPeer *PeerOf(const TControl *control) { return static_cast<WindowPeer *>(control->Peer()); }
inline HWND HwndOf(const TControl *control) { return PeerOf(control)->hwnd; }
inline HWND ClientHwndOf(const TWinControl *control) { return PeerOf(control)->ClientHwnd(); }
inline HFONT FontOf(const TWinControl *parent) { return PeerOf(parent)->Font(); }

// The owner of every control not yet on a form, and of the program's boxes.
HWND ParkingWindow();

// Makes a child control of a system or backend window class, marked as the
// window of that control: in its owner's client area when the owner is a
// form (where it will be put), else in the parking window.
std::unique_ptr<WindowPeer> NewChildPeer(const wchar_t *className, DWORD style, DWORD extendedStyle,
                                         TComponent *owner, TControl *control);

// Sends the form's font to the control, and sizes it to its text if it does.
void ApplyFont(TControl *control, HFONT font);
// Sizes an auto-sized control to its text in its font.
void FitToText(TControl *control);

// The control a child window belongs to, or null.
TControl *ControlOf(HWND hwnd);

// Renders the pictures of the picture boxes in `window` at their sizes, so
// that its first paint only copies their pixels.
void RenderPictures(HWND window);
