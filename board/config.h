// Writing the whole main-panel configuration to the board.
#pragma once

int InitializeConfig();
