// The program's entry: configure the application, make the window, run.
#include "ui/Unit1.h"
#include "vcl/Forms.h"

int main() {
    try {
        Application->Initialize();
        Application->SetHelpFile("Quorvaine.hlp");
        Application->SetTitle("Quorvaine");
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const std::exception &error) {
        Application->ShowException(error);
    }
    return 0;
}
