// The picture generator's parts. Each draws its pictures into the program folder set with
// art::SetOutputFolder (Painting.h).
#pragma once

namespace art {

void DrawCommonArt(); // check boxes, radio buttons, arrows, shared buttons, scroll bars
void DrawWindowArt(); // every window's background and the dialogs' own buttons
void DrawMainArt();   // the main window, its buttons, the task list's pictures
void DrawMotionArt(); // the splash, the busy animations and the completion chime

// A scroll bar's four strips: prefix + ".Button1", ".Button2", ".Space", ".Bar".
void SaveScrollBar(const char* prefix, int width, int trackHeight);

} // namespace art
