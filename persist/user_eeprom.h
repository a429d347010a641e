// The 54-byte settings image in the bridge's EEPROM user area.
#pragma once

#include "persist/menus.h"  // its menu callbacks

#include "usb/ft_driver.h"

constexpr int kUserImageSize = 54;

// Back to the values the program starts with (tests call it between cases).
void ResetUserEepromState();
// EEPROM > Repair EEPROM: on a board whose EEPROM checksum an interrupted write broke, writes
// the settings image of the controls into the user area and the checksum again. A save to
// such a board does the same.
void repairEEPROM(int mainPanel, int morePanel, int debugPanelHandle, FT_HANDLE handle);
void saveUserEEPROM(int mainPanel, int morePanel, int debugPanelHandle, FT_HANDLE handle);
void getUserEEPROM(int mainPanel, int morePanel, int debugPanelHandle, FT_HANDLE handle);
void panels2Variables(int mainPanel, int morePanel, int debugPanelHandle);
void variables2Panels(int mainPanel, int morePanel, int debugPanelHandle);
void convertVariables2Bytes(unsigned char* buffer);
void convertBytes2Variables(const unsigned char* buffer);
void updatePanels(int mainPanel);
