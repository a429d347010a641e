// The history window: live plots of the instrument's history (lock and connection as bands,
// markers for bring-ups, configuration loads and remote changes, temperature, frequency,
// amplitudes, phases with the drift's swing) over a span of one minute to a day, scrolled
// and zoomed with the mouse. Built on first use only: a program that never opens it pays
// nothing for it.
#pragma once

#include <string>

class QWidget;

// Shows the window (built on first use) and brings it to the front. Without a display (a
// headless run) it does nothing.
void ShowHistoryWindow();
// The plots as they are, in one PNG file; the window is built (and left hidden) when it never
// was. False with why set on failure.
bool SaveHistoryPng(const std::string& path, std::string* why);
// The window, or null before its first use.
QWidget* HistoryWindow();
// The window takes in the samples kept since it last looked and redraws (its timer does this
// every second while it is shown).
void RefreshHistoryWindow();
// Shows the span of seconds ending at the newest sample (60 s to 24 h).
void SetHistorySpan(double seconds);
// Gone, as before its first use (tests between cases).
void DiscardHistoryWindow();
