// The modal boxes of the application object: message boxes, the plain
// message dialog and the error display.
#pragma once

#include <QString>

#include <vector>

struct DialogButton {
    QString caption;
    int result;
};

enum class DialogIcon { None, Error };

// Shows a box centred on the screen and waits for an answer. Enter presses
// the default button; Escape and the close box give escapeResult. While the
// box is up, no other window of the program takes input.
int RunMessageDialog(const QString &caption, const QString &text, DialogIcon icon,
                     const std::vector<DialogButton> &buttons, std::size_t defaultButton,
                     int escapeResult);
