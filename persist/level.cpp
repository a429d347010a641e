/*
 * Resets the settings state first, then the EEPROM user area's.
 */
#include "persist/level.h"

#include "persist/settings.h"
#include "persist/user_eeprom.h"

void ResetPersistLevel() {
  ResetSettingsState();
  ResetUserEepromState();
}
