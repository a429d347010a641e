// Running without a window: the panel timers driven by Qt timers instead of the view, and the
// message boxes written to standard error instead of shown.
#pragma once

// Drives every timer control of the loaded panels (interval and enabling followed as they
// change), as the view does when there is a window. Call once the panels are loaded.
void StartHeadlessTimers();
void StopHeadlessTimers();
// The period in ms of a timer control's running Qt timer, -1 when it is not running.
int HeadlessTimerMs(int panel, int control);

// Message boxes become lines on standard error ("prbsgen: Restore Error: ..."); file dialogs
// and questions are answered as cancelled.
void InstallHeadlessPopups();
