// The application object: the program's title and help file, its forms, its
// message loop, its boxes and its error display.
#pragma once

#include "Classes.h"

#include <exception>
#include <memory>

class TForm;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Brings up the toolkit; done once, before any form is made.
    void Initialize();

    // The title captions the task bar's entry for the program, its plain
    // message dialog and its error display.
    AnsiString Title() const { return title_; }
    void SetTitle(const AnsiString &title) { title_ = title; }
    // Kept, never opened: no help viewer for it exists any more.
    void SetHelpFile(const AnsiString &helpFile) { helpFile_ = helpFile; }

    // Makes a form; the first one made is the main form.
    template <typename FormClass> void CreateForm(FormClass *&reference) {
        auto *form = new FormClass(this);
        reference = form;
        if (mainForm_ == nullptr)
            mainForm_ = form;
        AfterFormCreated(form);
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
    // For the backend's loop: the quit request has come.
    void TakeQuitRequest();

    // The standard error display: the message (with a full stop added when
    // its last character comes after '.'), an error icon, OK, the title.
    void ShowException(const std::exception &error);
    // A modal box owned by the application: every window of the program
    // takes no input while it is up. A null caption gives the system's
    // default one ("Erreur" on a French system).
    int MessageBox(const char *text, const char *caption, int flags);

    // Runs an event handler; an error escaping it is shown by ShowException
    // and the program goes on. False when one did.
    template <typename Handler> bool HandleEvent(Handler &&handler) noexcept {
        try {
            handler();
            return true;
        } catch (const std::exception &error) {
            ShowException(error);
        } catch (...) {
            ShowException(Exception("Erreur inconnue"));
        }
        return false;
    }

    // For forms being destroyed.
    void FormDestroyed(TForm *form);

    struct Toolkit; // the backend's state

private:
    static void AfterFormCreated(TForm *form);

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

// The error display's text: the message with a full stop added when its
// last character comes after '.'.
AnsiString ErrorDisplayText(const AnsiString &message);
