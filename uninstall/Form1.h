// The uninstaller's one window: asks, removes what the installer's list names, reports and
// opens the maker's uninstall page.
#pragma once

#include <QMessageBox>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class TGlimButton;
class TGlimImage;
class TGlimLabel;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // baseFolder: the folder holding "Uninstall.txt" (ends in "/"); empty for the folder of the
    // running executable.
    explicit TForm1(const QString& baseFolder = {}, QWidget* parent = nullptr);

    // Creation ended the program: the user said No, or the list was missing or foreign.
    bool Ended() const { return FEnded; }
    // The removal has run to its end and the window closed.
    bool Finished() const { return FFinished; }
    const QString& BaseFolder() const { return FBase; }

    // Published controls.
    QLabel* Label1 = nullptr; // "Uninstall Status"
    QLabel* Label2 = nullptr; // "Please wait while ..."
    QLabel* Label3 = nullptr; // "Uninstall Ravelstone..."
    TGlimLabel* PathLabel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TGlimImage* Image1 = nullptr;
    TGlimButton* CancelButton = nullptr;
    QTimer Timer1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void Timer1Timer();
    void Pause(int ms);

    QString FBase;
    QStringList FLines;
    QString FPageUrl;
    QPixmap FBackground;
    bool FEnded = false;
    bool FRunning = false;
    bool FFinished = false;
    bool FStarted = false;
};

// A system message box. With RAVEL_UNINSTALL_ANSWER set ("yes" or "no") nothing is shown:
// the text is written to standard output and questions get that answer, for runs without a
// user at the screen.
QMessageBox::StandardButton UninstallMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons);
