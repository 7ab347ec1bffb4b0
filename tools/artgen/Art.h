// The picture generator's parts. Each draws its pictures into the program folder set with
// art::SetOutputFolder (Painting.h).
//
// Names in Skin/ (loaded with SkinPicture(name)):
//   <WindowClass>                 a window's full-size background ("TForm1" is the main window)
//   <WindowClass>.<Control>       a control's picture, named after the control of that window
//                                 ("TForm1.ADD_VIDEO", "TForm_Tips.OK_BUTTON"); title-bar buttons
//                                 are ".Close" and ".Minimize"; a scroll bar's strips are
//                                 ".<Bar>.Button1/.Button2/.Space/.Bar"
//   Button.*, Player.*, Edit.*    shared buttons (OK, Cancel, Close, transport, markers)
//   CheckBox.*, Radio.*, Combo.*  the indicators of the standard widgets' style sheet
// Button pictures are strips of four frames: normal, hover, pressed (or down), disabled.
#pragma once

namespace art {

void DrawCommonArt(); // check boxes, radio buttons, arrows, shared buttons, scroll bars
void DrawWindowArt(); // every window's background and the dialogs' own buttons
void DrawMainArt();   // the main window, its buttons, the task list's pictures
void DrawMotionArt(); // the splash, the busy animations and the completion chime
void DrawIconArt();   // the program's icon for the desktop, "Icons/ravelstone-<size>.png"

// A scroll bar's four strips: prefix + ".Button1", ".Button2", ".Space", ".Bar".
void SaveScrollBar(const char* prefix, int width, int trackHeight);

} // namespace art
