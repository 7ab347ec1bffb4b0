// The name-entry dialog: the caller sets the proposed name and shows it modally. OK gives 1,
// Cancel (or Escape, or closing) 2; every result but 2 means accepted.
#pragma once

#include "controls/SkinForm.h"

class QLineEdit;

class TNameDialog : public TSkinForm {
    Q_OBJECT
public:
    explicit TNameDialog(QWidget* parent = nullptr);
    enum { ResultOK = 1, ResultCancel = 2 };

    QString Name() const;
    void SetName(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* nameEdit_;
};
