// The program's one palette and type face. The picture generator draws with the same values,
// so pictures and widget-drawn text always match.
#pragma once

#include <QColor>
#include <QFont>

namespace theme {

// Light, flat, one accent. List and panel texts of the windows are dark on light faces.
inline const QColor Window{0xf4, 0xf6, 0xfa};  // window background
inline const QColor Surface{0xff, 0xff, 0xff}; // panels, cards, boxes
inline const QColor Raised{0xff, 0xff, 0xff};  // secondary buttons at rest
inline const QColor RaisedHover{0xee, 0xf3, 0xfe};
inline const QColor RaisedDown{0xdd, 0xe7, 0xfd};
inline const QColor Subtle{0xe9, 0xed, 0xf3}; // hover wash of flat buttons, rails
inline const QColor Border{0xd6, 0xdc, 0xe5};
inline const QColor Text{0x2b, 0x30, 0x38};
inline const QColor TextDim{0x6b, 0x73, 0x80};
inline const QColor TextDisabled{0xa8, 0xaf, 0xba};
inline const QColor Accent{0x2f, 0x6f, 0xed};
inline const QColor AccentHover{0x4a, 0x84, 0xf5};
inline const QColor AccentDown{0x24, 0x59, 0xc7};
inline const QColor AccentSoft{0xe8, 0xf0, 0xfe}; // selected rows, focus washes
inline const QColor Slate{0x3c, 0x44, 0x54};      // page selectors (light captions on it)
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
