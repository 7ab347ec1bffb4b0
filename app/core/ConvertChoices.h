// The choices of a run that are not per task: what the settings dialog's check boxes and
// lists say for every task, and the action after the run. The dialogs write them; the run
// reads a copy when it starts.
#pragma once

// What the after-conversion menu offers, in menu order.
enum TDoneAction { daNone, daExit, daOpenFolder, daExitAndOpen, daRestart, daShutDown };

struct TConvertChoices {
    bool Vbr = false; // constant quality instead of the bit rate
    int VbrIndex = 0; // 0 "Highest", 1 "Medium", 2 "Lowest"
    bool Deinterlace = false;
    int NormIndex = 0;         // 0 "Auto" (each task's own norm), 1 "PAL", 2 "NTSC"
    int AudioEncoderIndex = 0; // item of the settings dialog's audio encoder list
    bool MergeAll = false;     // join every selected task into one output
    int DoneAction = daOpenFolder;
};
