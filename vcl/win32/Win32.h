// The Win32 backend's own view of the layer: the window behind each control,
// the texts as UTF-16, and the few window classes of its own. For the
// backend only.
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

#include <string>

class TForm;

struct ControlPeer {
    HWND hwnd = nullptr;
    // Where the control is, relative to its parent's client area: windows do
    // not move by themselves, so the layer keeps what it set.
    int left = 0, top = 0, width = 0, height = 0;
    // Sizes itself to its text (a label).
    bool autoSize = false;
};

inline HWND HwndOf(const TControl *control) { return control->Peer()->hwnd; }

// The window a control's children are put in: for a form, its scrolled
// client area.
HWND ClientHwndOf(const TWinControl *control);

// The owner of every control not yet on a form, and of the program's boxes.
HWND ParkingWindow();

std::wstring Wide(const AnsiString &text);
AnsiString Ansi(const std::wstring &text);

// Makes a child control of a system or backend window class, marked as the
// window of that control: in its owner's client area when the owner is a
// form (where it will be put), else in the parking window.
ControlPeer *NewChildPeer(const wchar_t *className, DWORD style, DWORD extendedStyle,
                          TComponent *owner, TControl *control);

// The font a control is drawn with: its form's (shared, owned by the form).
HFONT FontOf(const TWinControl *parent);
// Sends the form's font to the control, and sizes it to its text if it does.
void ApplyFont(TControl *control, HFONT font);
// Sizes an auto-sized control to its text in its font.
void FitToText(TControl *control);

// The control a child window belongs to, or null.
TControl *ControlOf(HWND hwnd);

// Registered messages of the backend.
inline constexpr UINT WM_SHOWPICTUREERROR = WM_APP + 1;
