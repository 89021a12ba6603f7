#include "Win32.h"

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <imm.h>

#include <algorithm>
#include <vector>

namespace {

LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE; // the session may end: nothing to save
    case WM_ENDSESSION:
        // The session ends without asking any window to close.
        if (wParam)
            Application->EndSession();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeApplicationWindow(const AnsiString &title) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ApplicationProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, L"MAINICON");
    windowClass.lpszClassName = L"QuorvaineApplication";
    RegisterClassExW(&windowClass);
    // Never shown: it owns the program's boxes and hears the session's end.
    return CreateWindowExW(0, L"QuorvaineApplication", Wide(title).c_str(), WS_POPUP, 0, 0, 0, 0,
                           nullptr, nullptr, windowClass.hInstance, nullptr);
}

// While a box is up, no window of the program takes input; afterwards the
// window that was active is active again.
class DisabledWindows {
public:
    DisabledWindows() : active_(GetActiveWindow()) {
        EnumThreadWindows(GetCurrentThreadId(), &DisabledWindows::Disable,
                          reinterpret_cast<LPARAM>(&windows_));
    }
    ~DisabledWindows() {
        for (HWND window : windows_)
            EnableWindow(window, TRUE);
        if (active_ && IsWindow(active_))
            SetActiveWindow(active_);
    }
    DisabledWindows(const DisabledWindows &) = delete;
    DisabledWindows &operator=(const DisabledWindows &) = delete;

private:
    static BOOL CALLBACK Disable(HWND window, LPARAM windows) {
        if (IsWindowVisible(window) && IsWindowEnabled(window)) {
            EnableWindow(window, FALSE);
            reinterpret_cast<std::vector<HWND> *>(windows)->push_back(window);
        }
        return TRUE;
    }

    HWND active_;
    std::vector<HWND> windows_;
};

int RunBox(HWND owner, const AnsiString &text, const AnsiString *caption, UINT flags) {
    const DisabledWindows disabled;
    const std::wstring wideCaption = caption ? Wide(*caption) : std::wstring();
    // A null caption gives the system's own ("Erreur" on a French system).
    return MessageBoxW(owner, Wide(text).c_str(), caption ? wideCaption.c_str() : nullptr,
                       flags | MB_SETFOREGROUND);
}

// The keys a form gives their usual meaning: Tab and Shift+Tab move along the
// tab order (an edit box reached so selects its text), Enter presses the
// focused button and does nothing in an edit box, Escape does nothing.
// True when the key was taken here.
bool TakeFormKey(const MSG &message) {
    if (message.message != WM_KEYDOWN && message.message != WM_CHAR)
        return false;
    auto *focused = dynamic_cast<TWinControl *>(ControlOf(message.hwnd));
    if (focused == nullptr)
        return false;
    const WPARAM key = message.wParam;
    if (message.message == WM_CHAR)
        return key == L'\t' || key == L'\r' || key == 0x1B; // no beep for what was handled
    if (key == VK_TAB) {
        if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
            return false;
        TControl *top = focused;
        while (top->Parent())
            top = top->Parent();
        auto *form = dynamic_cast<TForm *>(top);
        if (form == nullptr)
            return false;
        std::vector<TWinControl *> chain = form->TabChain();
        std::erase_if(chain, [](TWinControl *control) {
            return !control->Enabled() || !IsWindowVisible(HwndOf(control));
        });
        if (chain.empty())
            return true;
        const bool backwards = GetKeyState(VK_SHIFT) < 0;
        auto at = std::find(chain.begin(), chain.end(), focused);
        std::ptrdiff_t index = at == chain.end() ? -1 : at - chain.begin();
        const auto count = static_cast<std::ptrdiff_t>(chain.size());
        index = backwards ? (index <= 0 ? count - 1 : index - 1) : (index + 1) % count;
        TWinControl *next = chain[static_cast<std::size_t>(index)];
        next->SetFocus();
        if (dynamic_cast<TEdit *>(next))
            SendMessageW(HwndOf(next), EM_SETSEL, 0, -1);
        return true;
    }
    if (key == VK_RETURN) {
        if (auto *button = dynamic_cast<TButton *>(focused))
            SendMessageW(HwndOf(button), BM_CLICK, 0, 0);
        return true;
    }
    return key == VK_ESCAPE;
}

} // namespace

struct TApplication::Toolkit {
    HWND window = nullptr; // the application's own, never shown
};

TApplication::TApplication() : TComponent(nullptr), toolkit_(std::make_unique<Toolkit>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    if (toolkit_->window)
        return;
    // No input method for the program, before its first window: the code is
    // Windows-1252, whose characters the keyboard gives without one, and an
    // input method's start on the first activation (under Wine, its X input
    // context) delayed the first frame by about 7 ms.
    ImmDisableIME(static_cast<DWORD>(-1));
    toolkit_->window = MakeApplicationWindow(title_);
    // The real resolution: the manifest says the program scales itself.
    HDC screen = GetDC(nullptr);
    Screen->PixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
}

void TApplication::Run() {
    if (mainForm_ == nullptr || terminated_)
        return;
    running_ = true;
    mainForm_->Show();
    MSG message;
    while (!terminated_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            terminated_ = true;
            break;
        }
        if (TakeFormKey(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    running_ = false;
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::TakeQuitRequest() {
    terminated_ = true;
    if (running_)
        PostQuitMessage(0);
}

void TApplication::ShowException(const std::exception &error) {
    RunBox(toolkit_->window, ErrorDisplayText(error.what()), &title_, MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const char *text, const char *caption, int flags) {
    const AnsiString captionText = caption ? caption : "";
    return RunBox(toolkit_->window, text ? text : "", caption ? &captionText : nullptr,
                  static_cast<UINT>(flags));
}

void ShowMessage(const AnsiString &message) {
    const AnsiString title = Application->Title();
    // Centred on the screen: its owner is never on screen.
    RunBox(ParkingWindow(), message, &title, MB_OK);
}
