// The List window: the list mode's table (frequency, amplitude, dwell of every point) with the
// point in effect highlighted, its progress (step k of n, repetition), the trigger source and
// count, and the buttons that load a CSV file, run, stop, trigger and export the record. It
// only shows and asks: the list's state lives below the view, reached through a ListSide.
#pragma once

#include "ui/qt/window.h"

class QWidget;

// Shows the window (built on first use) driven through side, and brings it to the front.
// Without a display (a headless run) it does nothing.
void ShowListWindow(const ListSide* side);
// The window, or null before its first use.
QWidget* ListWindow();
// The window takes in the list's state now (its timer does this ten times a second while it
// is shown).
void RefreshListWindow();
// Gone, as before its first use (tests between cases).
void DiscardListWindow();
