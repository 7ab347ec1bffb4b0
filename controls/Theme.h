// The program's one palette and type face. The picture generator draws with the same values,
// so pictures and widget-drawn text always match.
#pragma once

#include <QColor>
#include <QFont>

namespace theme {

inline const QColor Window{0x1b, 0x1e, 0x25};  // window background
inline const QColor Surface{0x23, 0x27, 0x30}; // panels, boxes
inline const QColor Raised{0x2d, 0x32, 0x3d};  // buttons at rest
inline const QColor RaisedHover{0x38, 0x3e, 0x4b};
inline const QColor RaisedDown{0x22, 0x26, 0x2e};
inline const QColor Border{0x3a, 0x40, 0x4c};
inline const QColor Text{0xe9, 0xec, 0xf1};
inline const QColor TextDim{0x9a, 0xa3, 0xb2};
inline const QColor TextDisabled{0x5d, 0x64, 0x72};
inline const QColor Accent{0x3a, 0x86, 0xff};
inline const QColor AccentHover{0x5c, 0x9c, 0xff};
inline const QColor AccentDown{0x2a, 0x6d, 0xdb};
inline const QColor Danger{0xe5, 0x48, 0x4d};

// The user-interface face at a pixel size.
inline QFont UiFont(int pixelSize, bool bold = false) {
    QFont f;
    f.setFamilies({"DejaVu Sans", "Liberation Sans", "Noto Sans CJK SC"});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace theme
