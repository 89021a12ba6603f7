// Makes the main window the way the program does, against the recording
// reader library, and gets rid of it after the test.
#pragma once

#include "ReaderLog.h"

#include "ui/Unit1.h"
#include "vcl/qt/Graphics.h"
#include "vcl/qt/Widgets.h"

#include <QTest>
#include <QWidget>

inline TForm1 *MakeForm1() {
    Application->Initialize();
    Application->SetTitle("Quorvaine");
    Application->CreateForm(Form1);
    return Form1;
}

inline TForm1 *ShowForm1() {
    MakeForm1();
    Form1->Show();
    QWidget *window = WidgetOf(Form1);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qWarning("the window did not become active");
    return Form1;
}

inline void DestroyForm1() {
    delete Form1;
    Form1 = nullptr;
}

inline QWidget *W(TControl *control) { return WidgetOf(control); }

// The picture as a picture box draws it, stretched to width x height.
// Throws Exception when it cannot be decoded.
inline QImage RenderPicture(const TGraphic &graphic, int width, int height) {
    return RenderedToImage(graphic.Render(width, height));
}
