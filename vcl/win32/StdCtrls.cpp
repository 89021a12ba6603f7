#include "AccessibleName.h"
#include "Win32.h"

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace {

// '&' would mark a mnemonic; captions show it as it is.
std::wstring WithoutMnemonics(const AnsiString &caption) {
    std::wstring text;
    for (wchar_t c : Wide(caption)) {
        text += c;
        if (c == L'&')
            text += L'&';
    }
    return text;
}

} // namespace

TLabel::TLabel(TComponent *owner)
    : TControl(owner, NewChildPeer(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, owner, this)) {
    PeerOf(this)->autoSize = true;
}

void TLabel::SetCaption(const AnsiString &caption) {
    caption_ = caption;
    SetWindowTextW(HwndOf(this), Wide(caption).c_str());
    FitToText(this);
}

void TLabel::SetBounds(int left, int top, int, int) {
    // The size follows the caption (FitToText, from the base class).
    TControl::SetBounds(left, top, Width(), Height());
}

// Windows names a box after the window before it in the stacking order,
// which is not its label (each control is put on top as it is made): the
// box is given its label's caption as its name instead.
void TLabel::SetFocusControl(TWinControl *control) {
    if (control != nullptr)
        NameByLabel(HwndOf(control), HwndOf(this));
}

TEdit::TEdit(TComponent *owner)
    : TWinControl(owner, NewChildPeer(L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, owner,
                                  this)) {
    // No length limit of its own (the control's default is 30,000 characters).
    SendMessageW(HwndOf(this), EM_SETLIMITTEXT, 0, 0);
}

AnsiString TEdit::Text() const {
    HWND edit = HwndOf(this);
    const int length = GetWindowTextLengthW(edit);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(edit, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return Ansi(text);
}

void TEdit::SetText(const AnsiString &text) { SetWindowTextW(HwndOf(this), Wide(text).c_str()); }

TButton::TButton(TComponent *owner)
    : TWinControl(owner, NewChildPeer(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, owner, this)) {}

void TButton::SetCaption(const AnsiString &caption) {
    caption_ = caption;
    SetWindowTextW(HwndOf(this), WithoutMnemonics(caption).c_str());
}

void TButton::Click() {
    Application->HandleEvent([this] {
        if (OnClick)
            OnClick(this);
    });
}
