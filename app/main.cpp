/*
 * Runs the program from the single-instance claim to the event loop. It builds the main window,
 * then the other windows, ends with 1 if start-up failed, plays the splash and shows the main
 * window last. The guard is made before the window it signals, so the window is destroyed first.
 */
#include <QApplication>

#include "Form_INFO.h"
#include "Form_Set.h"
#include "Form_Tips.h"
#include "Form_WAVEFILE.h"
#include "Form_about.h"
#include "Form_clip.h"
#include "Form_crop.h"
#include "Form_download.h"
#include "Form_downloadfile.h"
#include "Form_edit.h"
#include "Form_havenew.h"
#include "Form_help.h"
#include "Form_loaddvd.h"
#include "Form_merge.h"
#include "Form_nonew.h"
#include "Form_option.h"
#include "Form_play.h"
#include "Form_saveof.h"
#include "Form_sub_wait.h"
#include "Form_wait.h"
#include "LOGO_FLASH.h"
#include "Ostrelin.h"
#include "SingleInstance.h"
#include "Skin.h"
#include "form_updata.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelstone"));

    platform::TSingleInstance guard(QStringLiteral("Ravelstone"));
    if (!guard.Claim())
        return 0; // the running copy comes to the front instead

    app.setStyleSheet(SkinStyleSheet());
    // The splash closes before the main window shows; that must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    TOstrelin mainForm;
    QObject::connect(&guard, &platform::TSingleInstance::ActivateRequested, &mainForm,
                     &TOstrelin::BringToFront);
    Form_wait();
    Form_play();
    Form_download();
    Form_Set();
    Form_loaddvd();
    Form_clip();
    Form_crop();
    Form_merge();
    Form_saveof();
    Form_sub_wait();
    Form_downloadfile();
    Form_edit();
    Form_option();
    Form_about();
    // The result is dropped; the call is made so that the window is built now and not at its first
    // use.
    form_updata();
    Form_help();
    Form_havenew();
    Form_nonew();
    Form_INFO();
    Form_Tips();
    if (mainForm.Terminated())
        return 1;
    {
        TLOGO_FLASH splash;
        Form_WAVEFILE();
        splash.exec();
    }
    mainForm.show();
    // From here on closing the last window ends exec(), and with it the program.
    QApplication::setQuitOnLastWindowClosed(true);
    return app.exec();
}
