/*
 * Creates a bare dialog on first request and then reuses it.
 */
#include "Form_clip.h"

TForm_clip::TForm_clip(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_clip"));
}

TForm_clip& Form_clip() {
    static TForm_clip* form = new TForm_clip;
    return *form;
}
