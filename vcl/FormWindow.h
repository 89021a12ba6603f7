// The window behind a form, as each backend makes it (qt/Forms.cpp,
// win32/Forms.cpp): all that the forms' shared code (Forms.cpp) asks of the
// toolkit. For the layer only.
#pragma once

#include "Controls.h"
#include "Graphics.h"

#include <memory>
#include <vector>

class TForm;

class FormWindow {
public:
    virtual ~FormWindow() = default;

    // Where the frame's top left corner is on the screen; false while the
    // system does not know it yet (the window was never shown).
    virtual bool FramePosition(int &left, int &top) const = 0;
    // The outer bounds, frame and caption included.
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;

    virtual void SetCaption(const AnsiString &caption) = 0;
    virtual void SetColor(TColor color) = 0;
    // The form's font, for the form and the controls it holds.
    virtual void SetFont(const TFont &font) = 0;
    // The height of the text "0" in a font, in pixels.
    virtual int TextHeightOf(const TFont &font) const = 0;

    // Tab moves the focus along `chain`, the form's TabChain.
    virtual void ApplyTabOrder(const std::vector<TWinControl *> &chain) = 0;
    // The client area scrolls over width x height pixels of controls.
    virtual void SetScrollExtent(int width, int height) = 0;
    // Puts the window on the screen with the focus on the form's
    // ActiveControl().
    virtual void Show() = 0;
};

// What a backend makes for a new form, hidden: one object that is both the
// control's peer, which TControl owns, and the form's window.
struct NewFormWindow {
    std::unique_ptr<ControlPeer> peer;
    FormWindow *window;
};

// Each backend's: the window of `form`, which is being constructed (only
// its address may be kept).
NewFormWindow MakeFormWindow(TForm *form);
