/*
 * Hands out one parentless dialog that is never deleted, so references to it stay valid.
 */
#include "form_updata.h"

Tform_updata::Tform_updata(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("form_updata"));
}

Tform_updata& form_updata() {
    static Tform_updata* form = new Tform_updata;
    return *form;
}
