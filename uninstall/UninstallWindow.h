// The uninstaller's one window: asks, removes what the installer's list names, reports and
// opens the maker's uninstall page.
#pragma once

#include <QMessageBox>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QProgressBar;
class TGlimButton;
class TGlimLabel;

class TUninstallWindow : public QWidget {
    Q_OBJECT
public:
    // baseFolder: the folder holding "Uninstall.txt" (ends in "/"); empty for the folder of the
    // running executable.
    explicit TUninstallWindow(const QString& baseFolder = {}, QWidget* parent = nullptr);

    // Creation ended the program: the user said No, or the list was missing or foreign.
    bool Ended() const { return ended_; }
    // The removal has run to its end and the window closed.
    bool Finished() const { return finished_; }
    const QString& BaseFolder() const { return base_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void RemoveListed();
    void Pause(int ms);

    TGlimLabel* pathLabel_ = nullptr; // the entry being removed
    QProgressBar* progressBar_ = nullptr;
    TGlimButton* cancelButton_ = nullptr;
    QTimer startTimer_; // the removal starts a moment after the window shows
    QString base_;
    QStringList lines_;
    QString pageUrl_;
    QPixmap background_;
    bool ended_ = false;
    bool running_ = false;
    bool finished_ = false;
    bool started_ = false;
};

// A system message box. With RAVEL_UNINSTALL_ANSWER set ("yes" or "no") nothing is shown:
// the text is written to standard output and questions get that answer, for runs without a
// user at the screen.
QMessageBox::StandardButton UninstallMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons);
