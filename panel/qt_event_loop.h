// The panel library's event loop on Qt Core: RunUserInterface, QuitUserInterface and
// ProcessDrawEvents, from any thread where the panel library allows it.
#pragma once

// Installs the loop behind the panel library (the Qt view does it when attached; a program
// without windows calls it alone).
void InstallQtEventLoop();

// A view's part in the loop: flush shows the model changes it queued, sync builds the windows
// of panels loaded meanwhile (run at every RunUserInterface). Null for none.
void SetViewLoopHooks(void (*flush)(), void (*sync)());

// The object other threads post to, made on the user-interface thread (the loop makes it, a view
// may make it earlier), and a request to run the flush hook there. False while there is no
// such object.
void EnsureGuiReceiver();
bool PostFlushToGui();
