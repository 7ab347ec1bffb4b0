// The output folder box: a long path is shortened in the middle while the box is not being
// edited (the start and the last folder stay readable), and the whole path is its tooltip.
#pragma once

#include <QLineEdit>

class TFolderEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFolderEdit(QWidget* parent = nullptr);

    // The text as the box shows it now.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
