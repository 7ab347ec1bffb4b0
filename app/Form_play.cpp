/*
 * Serves one empty dialog, constructed on its first request.
 */
#include "Form_play.h"

TForm_play::TForm_play(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_play"));
}

TForm_play& Form_play() {
    static TForm_play* form = new TForm_play;
    return *form;
}
