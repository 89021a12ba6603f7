// What every backend's application object shares.
#include "Forms.h"

void TApplication::AfterFormCreated(TForm *form) { form->AfterConstruction(); }

void TApplication::FormDestroyed(TForm *form) {
    if (mainForm_ == form)
        mainForm_ = nullptr;
}

void TApplication::EndSession() { TakeQuitRequest(); }

AnsiString ErrorDisplayText(const AnsiString &message) {
    AnsiString text = message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

// Never destroyed: the forms and the toolkit stay until the process is gone,
// and the toolkit must not be torn down by static destructors.
TApplication *Application = new TApplication;
