// Drawing helpers of the picture generator: the program's window frames, button faces in
// their four states, and a small set of line icons, all in the palette of controls/Theme.h.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <functional>

namespace art {

enum class State { Normal, Hover, Down, Disabled };

enum class Glyph {
    None,
    Close,
    Minimize,
    Gear,
    Help,
    Menu,
    Refresh,
    Facebook,
    Plus,
    ChevronDown,
    ChevronUp,
    ChevronLeft,
    ChevronRight,
    Trash,
    Folder,
    FolderOpen,
    Film,
    Play,
    Pause,
    Stop,
    Check,
    Info,
    Question,
    Scissors,
    Crop,
    Wand,
    Merge,
    Convert,
    Disc,
    Music,
    Subtitle,
    Speaker,
    Download,
    Dots,
    Rotate,
    FlipH,
    FlipV,
    Volume,
    Fullscreen,
    Snapshot,
    Link,
    Book
};

// Where Save writes ("<out>/Skin/"); set once by main.
void SetOutputFolder(const QString& programFolder);
QString OutputFolder();
// Every picture is drawn twice: at scale 1 and at scale 2 for screens of twice the density.
// At scale 2 images have twice the pixels (drawn in the same units) and their files carry
// "@2x" before the extension.
void SetScale(int scale);
int Scale();
// fileName with "@2x" before its extension at scale 2.
QString ScaledName(const QString& fileName);
// Writes Skin/<name>.png; a failure ends the generator with a message.
void Save(const QImage& image, const QString& name);
// Writes a file of the program folder itself (the splash).
void SaveAs(const QImage& image, const QString& fileName);

// w x h in drawing units, at the current scale.
QImage NewImage(int w, int h, const QColor& fill = Qt::transparent);
QPainterPath Rounded(const QRectF& r, qreal radius);
void SetupPainter(QPainter& p);

// The face of a window: background, hairline border, and (headerHeight > 0) a white title
// band with the program mark and the title.
void DrawWindowFace(QPainter& p, QSize size, int ellipse, const QString& title, int headerHeight);
// The program mark: a rounded accent square with a play sign.
void DrawMark(QPainter& p, const QRectF& box);

// A strip of four frames (normal, hover, down, disabled) of w x h drawn by face.
using Face = std::function<void(QPainter&, const QRectF&, State)>;
QImage Strip(int w, int h, const Face& face);

// Standard faces.
Face PrimaryButton(const QString& text, Glyph glyph = Glyph::None, int fontPx = 13);
Face SecondaryButton(const QString& text, Glyph glyph = Glyph::None, int fontPx = 12);
Face DangerButton(const QString& text, Glyph glyph = Glyph::None, int fontPx = 13);
// Transparent until hovered: title-bar icons, close buttons.
Face IconButton(Glyph glyph, qreal glyphSize, bool danger = false, qreal radius = 4);
// A large flat toolbar button: icon in a tinted disc above or beside its label.
Face ToolButton(const QString& text, Glyph glyph);
// A page selector (light caption on slate, accent when down); caption drawn by the control.
Face SelectorButton(const QString& text);

// A 130 x 100 stand-in for a video frame in the task list: a white glyph and caption on a
// rounded gradient from top to bottom.
QImage ThumbnailTile(const QColor& top, const QColor& bottom, Glyph g, const QString& caption);

// A square check box of the given size, ticked or not, lit for the pointer over it.
QImage CheckBoxImage(int size, bool checked, bool hover);

void DrawGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& color, qreal stroke = 1.6);
void DrawText(QPainter& p, const QRectF& r, const QString& text, int px, bool bold, const QColor& color,
              int flags = Qt::AlignCenter);

} // namespace art
