/*
 * Loads the pictures of the skin, in normal or doubled size, and supplies the size, region and
 * style sheet helpers that go with them. SkinPicture builds a path from SkinProgramFolder, loads
 * it through LoadPicture and caches it by name; LoadPicture asks PictureScale which file to
 * prefer. Folder, cache and scale are shared by the whole program. Set the folder before the first
 * picture is requested, and have the application object in place before the scale is first asked
 * for.
 */
#include "controls/Skin.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QtDebug>

namespace {
// While this is empty, SkinProgramFolder falls back to the executable's folder.
QString g_folder;
}

void SetSkinProgramFolder(const QString& folder) {
    g_folder = folder;
}

QString SkinProgramFolder() {
    QString dir = g_folder.isEmpty() ? QCoreApplication::applicationDirPath() : g_folder;
    // Adds the closing slash when it is absent, since callers append "Skin/" directly.
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

QPixmap SkinPicture(const QString& name) {
    // Pixmaps share their data, so one cached copy per name serves every control.
    // Emptied when the application ends, so no pixmap outlives it.
    static QHash<QString, QPixmap> cache;
    // A failed load is not cached, so the file is tried again at the next call; this set keeps the
    // warning to one per name.
    static QSet<QString> warned;
    // A static initialiser runs once, so the clearing routine is registered a single time however
    // many pictures are loaded.
    static const bool cleanup = [] {
        qAddPostRoutine([] { cache.clear(); });
        return true;
    }();
    (void)cleanup;
    // The key is the name alone: a picture already cached stays in use even if the folder changes
    // later.
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    const QString path = SkinProgramFolder() + "Skin/" + name + ".png";
    const QPixmap pm = LoadPicture(path, "PNG");
    if (pm.isNull()) {
        if (!warned.contains(name)) {
            warned.insert(name);
            qWarning("Skin picture missing or unreadable: %s",
                     qPrintable(QFileInfo(path).absoluteFilePath()));
        }
        return {};
    }
    cache.insert(name, pm);
    return pm;
}

qreal PictureScale() {
    // The application's ratio is the highest among its screens. Exactly 1.5 still gives 1, and so
    // does a first call without a QGuiApplication, where the cast yields null; that answer then
    // holds for the rest of the run.
    static const qreal scale = [] {
        const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        return app && app->devicePixelRatio() > 1.5 ? 2.0 : 1.0;
    }();
    return scale;
}

QPixmap LoadPicture(const QString& path, const char* format) {
    QPixmap pm;
    if (PictureScale() > 1.5) {
        const int dot = path.lastIndexOf('.');
        const int slash = path.lastIndexOf('/');
        const QString twice = dot > slash ? path.left(dot) + "@2x" + path.mid(dot) : path + "@2x";
        if (QFileInfo::exists(twice) && pm.load(twice, format)) {
            // With the ratio set, a doubled picture 48 pixels wide still counts as 24 in the
            // widgets' units.
            pm.setDevicePixelRatio(2.0);
            return pm;
        }
    }
    // Also reached when the doubled file exists but fails to load.
    pm.load(path, format);
    return pm;
}

QSize LogicalSize(const QPixmap& picture) {
    return picture.deviceIndependentSize().toSize();
}

QSize LogicalSize(const QImage& picture) {
    return picture.deviceIndependentSize().toSize();
}

QRect DeviceRect(const QRect& rect, qreal ratio) {
    // Position and size are rounded separately; at ratio 2, (3, 4, 10, 5) becomes (6, 8, 20, 10).
    return QRect(qRound(rect.x() * ratio), qRound(rect.y() * ratio), qRound(rect.width() * ratio),
                 qRound(rect.height() * ratio));
}

QImage ScaledBuffer(int w, int h, QImage::Format format) {
    const qreal scale = PictureScale();
    // The pixels start uninitialised, so the caller must fill or fully paint them. At scale 2 a
    // 100 x 20 buffer holds 200 x 40 pixels, while a painter on it still works in 100 x 20 units.
    QImage image(qRound(w * scale), qRound(h * scale), format);
    image.setDevicePixelRatio(scale);
    return image;
}

QRegion RoundedRegion(int width, int height, int ellipse) {
    if (width <= 0 || height <= 0)
        return {};
    // Held to the shorter side so that the corner ellipses stay inside the rectangle; at 1 or less
    // there is nothing to round.
    const int e = qMin(ellipse, qMin(width, height));
    if (e <= 1)
        return QRegion(0, 0, width, height);
    const int r = e / 2;
    // Two crossing bars leave the four corners open and the ellipses fill them. For 100 x 60 with
    // ellipse 20, r is 10: the bars are 80 x 60 and 100 x 40, with a circle 20 wide in each
    // corner.
    QRegion region(r, 0, width - 2 * r, height);
    region += QRegion(0, r, width, height - 2 * r);
    region += QRegion(0, 0, e, e, QRegion::Ellipse);
    region += QRegion(width - e, 0, e, e, QRegion::Ellipse);
    region += QRegion(0, height - e, e, e, QRegion::Ellipse);
    region += QRegion(width - e, height - e, e, e, QRegion::Ellipse);
    return region;
}

namespace {
// The style sheet reads these files by path, so they pass by the cache of SkinPicture and the
// choice made in LoadPicture.
QString SkinUrl(const QString& name) {
    return "url(" + SkinProgramFolder() + "Skin/" + name + ".png)";
}
} // namespace

// Built anew at each call from the folder as it stands then; a sheet already handed out keeps its
// old paths.
QString SkinStyleSheet() {
    QString css = R"css(
QCheckBox, QRadioButton { color: #2b3038; spacing: 8px; background: transparent; }
QCheckBox:disabled, QRadioButton:disabled { color: #a8afba; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; }
QCheckBox::indicator:unchecked { image: @CB0; }
QCheckBox::indicator:unchecked:hover { image: @CB1; }
QCheckBox::indicator:checked { image: @CB2; }
QCheckBox::indicator:checked:hover { image: @CB3; }
QRadioButton::indicator:unchecked { image: @RB0; }
QRadioButton::indicator:checked { image: @RB1; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QTimeEdit {
    color: #2b3038; background: #ffffff; border: 1px solid #d6dce5; border-radius: 4px;
    padding: 2px 6px; selection-background-color: #2f6fed; selection-color: #ffffff; }
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QTimeEdit:focus { border-color: #2f6fed; }
QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled { color: #a8afba; }
QComboBox { color: #2b3038; background: #ffffff; border: 1px solid #d6dce5; border-radius: 4px;
    padding: 2px 8px; }
QComboBox:hover { border-color: #4a84f5; }
QComboBox:disabled { color: #a8afba; }
QComboBox::drop-down { border: none; width: 20px; }
QComboBox::down-arrow { image: @ARROW; width: 10px; height: 6px; }
QComboBox QAbstractItemView { color: #2b3038; background: #ffffff; border: 1px solid #d6dce5;
    selection-background-color: #2f6fed; selection-color: #ffffff; outline: 0; }
QListView, QListWidget, QTreeView, QTableView { color: #2b3038; background: #ffffff;
    border: 1px solid #d6dce5; border-radius: 4px; selection-background-color: #2f6fed;
    selection-color: #ffffff; outline: 0; }
QHeaderView::section { color: #6b7380; background: #f4f6fa; border: none; padding: 3px 6px; }
QProgressBar { color: #2b3038; background: #ffffff; border: 1px solid #d6dce5; border-radius: 4px;
    text-align: center; }
QProgressBar::chunk { background: #2f6fed; border-radius: 3px; }
QSlider::groove:horizontal { height: 4px; background: #d6dce5; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #2f6fed; border-radius: 2px; }
QSlider::handle:horizontal { width: 12px; height: 12px; margin: -5px 0; border-radius: 6px;
    background: #2f6fed; }
QMenu { color: #2b3038; background: #ffffff; border: 1px solid #d6dce5; padding: 4px 0; }
QMenu::item { padding: 5px 22px 5px 18px; }
QMenu::item:selected { background: #e8f0fe; color: #2459c7; }
QMenu::item:disabled { color: #a8afba; }
QMenu::separator { height: 1px; background: #d6dce5; margin: 4px 8px; }
QToolTip { color: #2b3038; background: #ffffff; border: 1px solid #d6dce5; padding: 3px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #c5ccd6; border-radius: 4px; min-height: 20px; margin: 1px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)css";
    // No marker is the beginning of another, so the replacements can run in any order. A new
    // marker should keep to that.
    css.replace("@CB0", SkinUrl("CheckBox.Unchecked"));
    css.replace("@CB1", SkinUrl("CheckBox.UncheckedHover"));
    css.replace("@CB2", SkinUrl("CheckBox.Checked"));
    css.replace("@CB3", SkinUrl("CheckBox.CheckedHover"));
    css.replace("@RB0", SkinUrl("Radio.Unchecked"));
    css.replace("@RB1", SkinUrl("Radio.Checked"));
    css.replace("@ARROW", SkinUrl("Combo.Arrow"));
    return css;
}
