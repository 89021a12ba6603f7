// Forms and the application object.
#pragma once

#include "Controls.h"
#include "Graphics.h"

#include <memory>

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject *Sender, TCloseAction &Action)>;

// The screen the forms are laid out for.
struct TScreen {
    int PixelsPerInch = 96;
};
extern TScreen *Screen;

// A top-level window whose client area scrolls: made smaller than its
// controls it shows scroll bars; enlarged, its controls stay where they are.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent *owner);
    ~TForm() override;

    // The outer bounds, frame and caption included.
    int Left() const override;
    int Top() const override;
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetBounds(int left, int top, int width, int height) override;
    int ClientWidth() const;
    int ClientHeight() const;

    AnsiString Caption() const { return caption_; }
    void SetCaption(const AnsiString &caption);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    const TFont &Font() const { return font_; }
    void SetFont(const TFont &font);

    // The screen resolution and the height of the text "0" the form was laid
    // out with; on another screen the form scales (see ScaleForScreen).
    int PixelsPerInch() const { return pixelsPerInch_; }
    int TextHeight() const { return textHeight_; }
    void SetDesignMetrics(int pixelsPerInch, int textHeight);

    bool Visible() const { return visible_; }
    // Runs OnShow, then puts the window on the screen.
    void Show();
    // Asks the window to close, as its close box does.
    void Close();
    // The control that gets the focus when the window first comes up.
    TWinControl *ActiveControl() const;

    QWidget *ClientWidget() const override;

    // Runs once the derived form is built: scales it for the screen, then
    // runs OnCreate.
    void AfterConstruction();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

    // For the window: runs OnClose and says whether it may close.
    bool CloseQuery();

private:
    void ScaleForScreen();
    void ApplyTabOrder();
    void UpdateScrollRange();

    struct Window;
    Window *window_ = nullptr;
    AnsiString caption_;
    TColor color_ = TColor::clBtnFace;
    TFont font_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int pixelsPerInch_ = 96, textHeight_ = 13;
    bool visible_ = false;
};

// Flags and answers of TApplication::MessageBox.
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_OKCANCEL = 0x1;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Brings up the toolkit; done once, before any form is made.
    void Initialize();

    // The title captions the task bar's entry for the program, its plain
    // message dialog and its error display. Kept here: the toolkit would
    // append it to every window's caption.
    AnsiString Title() const { return title_; }
    void SetTitle(const AnsiString &title) { title_ = title; }
    AnsiString HelpFile() const { return helpFile_; }
    void SetHelpFile(const AnsiString &helpFile) { helpFile_ = helpFile; }

    // Makes a form; the first one made is the main form.
    template <typename FormClass> void CreateForm(FormClass *&reference) {
        auto *form = new FormClass(this);
        reference = form;
        if (mainForm_ == nullptr)
            mainForm_ = form;
        form->AfterConstruction();
    }
    TForm *MainForm() const { return mainForm_; }

    // Shows the main form and dispatches events until termination.
    void Run();
    // Posts a quit request; the loop ends when it takes it. No window is
    // asked to close.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // The desktop session is ending: the loop ends at once, no window is
    // asked to close.
    void EndSession();

    // The standard error display: the message (with a full stop added when
    // its last character comes after '.'), an error icon, OK, the title.
    void ShowException(const std::exception &error);
    // A modal box owned by the application: every window of the program
    // takes no input while it is up. A null caption gives the system's
    // default one, "Erreur".
    int MessageBox(const char *text, const char *caption, int flags);

    // Runs an event handler; an error escaping it is shown by ShowException
    // and the program goes on.
    template <typename Handler> void HandleEvent(Handler &&handler) noexcept {
        try {
            handler();
        } catch (const std::exception &error) {
            ShowException(error);
        } catch (...) {
            ShowException(Exception("Erreur inconnue"));
        }
    }

    // For forms being destroyed.
    void FormDestroyed(TForm *form);

private:
    friend class QuitRequestFilter;
    void TakeQuitRequest();

    struct Toolkit;
    std::unique_ptr<Toolkit> toolkit_;
    AnsiString title_;
    AnsiString helpFile_;
    TForm *mainForm_ = nullptr;
    bool terminated_ = false;
    bool running_ = false;
};

extern TApplication *Application;

// The platform's plain message dialog: modal, centred on the screen, the
// application title as caption, no icon, one OK button that Enter and
// Escape both press.
void ShowMessage(const AnsiString &message);
