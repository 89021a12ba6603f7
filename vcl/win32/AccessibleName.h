// A box named for assistive technology by its label, on a platform that
// otherwise takes a box's name from the window before it in the stacking
// order. For the Win32 backend only.
#pragma once

#include "Win32.h" // <windows.h>, after the layer's own names

// From here on, the box's name (MSAA's accName of its client object) is
// the label's caption at the time it is asked for. Once per box.
void NameByLabel(HWND box, HWND label);
