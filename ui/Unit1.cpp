#include "Unit1.h"

#include "vcl/Jpeg.h"

TForm1 *Form1 = nullptr;

// The window's texts, as Windows-1252 bytes.
namespace Texts {
const char Caption[] = "KELVARO   Lecture  &  Ecriture  des Cartes \xE0 puces I2C  ";
const char CurrentCode[] = "Code actuel ";
const char CodeToProgram[] = "Code \xE0 programmer ";
const char Write[] = "Ecrire";
const char Read[] = "Lire";
const char Quit[] = "Quitter";
constexpr const char *LibraryMissing = CardTexts::LibraryMissing;
} // namespace Texts

namespace {

template <typename Control>
Control *Place(TForm *form, const char *name, int left, int top, int width, int height) {
    auto *control = new Control(form);
    control->Name = name;
    control->SetParent(form);
    control->SetBounds(left, top, width, height);
    return control;
}

} // namespace

TForm1::TForm1(TComponent *Owner) : TForm(Owner) {
    BuildFromDescription();
    CardAccess.OnFailure = [this](const std::string &report) { ShowFailure(report); };
    // A fault inside the reader library is an error of the platform's class:
    // the handler stops, the error display shows it, the program goes on.
    CardAccess.OnFault = [](const std::string &message) { throw Exception(message); };
}

// The window description: positions and sizes in pixels at 96 pixels per
// inch, the controls made and stacked in this order.
void TForm1::BuildFromDescription() {
    Name = "Form1";
    SetBounds(290, 165, 436, 353);
    SetCaption(Texts::Caption);
    SetColor(TColor::clBtnFace);
    SetFont(TFont{.Name = "MS Sans Serif", .Height = -11, .Color = TColor::clWindowText});
    SetDesignMetrics(96, 13);
    OnCreate = [this](TObject *Sender) { FormCreate(Sender); };
    OnShow = [this](TObject *Sender) { FormShow(Sender); };
    OnClose = [this](TObject *Sender, TCloseAction &Action) { FormClose(Sender, Action); };

    Label1 = Place<TLabel>(this, "Label1", 24, 234, 60, 13);
    Label1->SetCaption(Texts::CurrentCode);
    Label2 = Place<TLabel>(this, "Label2", 168, 234, 95, 13);
    Label2->SetCaption(Texts::CodeToProgram);

    Image1 = Place<TImage>(this, "Image1", 8, 8, 89, 73);
    Image1->SetStretch(true);
    Image1->Picture().LoadFromResourceName<TJPEGImage>("KELVARO_LOGO");
    Image2 = Place<TImage>(this, "Image2", 108, 6, 294, 216);
    Image2->SetStretch(true);
    Image2->Picture().LoadFromResourceName<TBitmap>("CARD_READER");

    Edit1 = Place<TEdit>(this, "Edit1", 24, 258, 97, 21);
    Edit1->SetEnabled(false);
    Edit1->SetTabOrder(0);
    Edit2 = Place<TEdit>(this, "Edit2", 168, 258, 97, 21);
    Edit2->SetTabOrder(1);

    Button1 = Place<TButton>(this, "Button1", 168, 290, 97, 25);
    Button1->SetCaption(Texts::Write);
    Button1->SetTabOrder(2);
    Button1->OnClick = [this](TObject *Sender) { Button1Click(Sender); };
    Button2 = Place<TButton>(this, "Button2", 24, 290, 97, 25);
    Button2->SetCaption(Texts::Read);
    Button2->SetTabOrder(3);
    Button2->OnClick = [this](TObject *Sender) { Button2Click(Sender); };
    Button3 = Place<TButton>(this, "Button3", 304, 290, 97, 25);
    Button3->SetCaption(Texts::Quit);
    Button3->SetTabOrder(4);
    Button3->OnClick = [this](TObject *Sender) { Button3Click(Sender); };

    // Assistive technology names each box after the label above it.
    Label1->SetFocusControl(Edit1);
    Label2->SetFocusControl(Edit2);
}

void TForm1::ShowFailure(const std::string &report) {
    // No caption of its own, no icon, OK and Cancel; the answer is not used.
    Application->MessageBox(report.c_str(), nullptr, MB_OKCANCEL);
}

void TForm1::FormCreate(TObject *) {
    if (!CardAccess.Library.Load()) {
        ShowMessage(Texts::LibraryMissing);
        Halt(0);
    }
}

void TForm1::FormShow(TObject *) {
    CardAccess.Library.Bind();
    CardAccess.OpenReader();
    CardAccess.StartSession();
    Edit1->SetText(CardAccess.ReadCode());
}

void TForm1::Button1Click(TObject *) {
    CardAccess.WriteCode(Edit2->Text());
    Edit1->SetText(CardAccess.ReadCode());
}

void TForm1::FormClose(TObject *, TCloseAction &) { CardAccess.CloseReader(); }

void TForm1::Button3Click(TObject *) {
    CardAccess.CloseReader();
    Application->Terminate();
}

void TForm1::Button2Click(TObject *) {
    CardAccess.StartSession();
    Edit1->SetText(CardAccess.ReadCode());
}
