// The tool's one window: the maker's logo, a picture of the reader, the code
// on the card, a box for the code to program, and three buttons.
#pragma once

#include "card/CardAccess.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TForm1 : public TForm {
public:
    TEdit *Edit1;   // the code read from the card; disabled
    TLabel *Label1;
    TEdit *Edit2;   // the code to write
    TLabel *Label2;
    TButton *Button1; // "Ecrire"
    TButton *Button2; // "Lire"
    TButton *Button3; // "Quitter"
    TImage *Image1;
    TImage *Image2;

    void FormCreate(TObject *Sender);
    void FormShow(TObject *Sender);
    void Button1Click(TObject *Sender);
    void FormClose(TObject *Sender, TCloseAction &Action);
    void Button3Click(TObject *Sender);
    void Button2Click(TObject *Sender);

    TCardAccess CardAccess;

    explicit TForm1(TComponent *Owner);

private:
    void BuildFromDescription();
    void ShowFailure(const std::string &report);
};

extern TForm1 *Form1;
