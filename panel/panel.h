// The panel library: a headless control model that holds the program's state, plus the
// operations and events the rest of the program uses to talk to it. The Qt view (view.h)
// only mirrors this model and turns operator actions into the events below.
//
// All functions return a negative value on a bad panel/control handle or a type problem,
// 0 (or a handle) on success. Control values are held exactly in the control's data type;
// reading through a variable of another type converts the value.
//
// Thread safety: value reads (GetCtrlVal, GetCtrlAttribute) are safe from any thread while
// the user-interface thread writes. Everything else belongs to the user-interface thread,
// except appending to a text box (SetCtrlVal on a text box), which is safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// ---- events ---------------------------------------------------------------------------
enum {
  EVENT_NONE = 0,
  EVENT_COMMIT = 1,
  EVENT_VAL_CHANGED = 2,
  EVENT_LEFT_CLICK = 3,
  EVENT_RIGHT_CLICK = 5,
  EVENT_KEYPRESS = 7,
  EVENT_GOT_FOCUS = 8,
  EVENT_LOST_FOCUS = 9,
  EVENT_TIMER_TICK = 15,
  EVENT_DISCARD = 16,
  EVENT_RIGHT_CLICK_UP = 28,
  EVENT_MOUSE_WHEEL_SCROLL = 31,
};

// First event word of EVENT_MOUSE_WHEEL_SCROLL.
enum { MOUSE_WHEEL_SCROLL_UP = 2, MOUSE_WHEEL_SCROLL_DOWN = 3 };

// First event word of EVENT_KEYPRESS: a key code or'ed with modifier bits.
enum {
  VAL_SHIFT_MODIFIER = 0x00010000,
  VAL_MENUKEY_MODIFIER = 0x00020000,  // Ctrl
  VAL_ALT_MODIFIER = 0x00040000,
  VAL_VKEY_MASK = 0x0000FFFF,
  VAL_F1_VKEY = 0x0F01,  // VAL_F1_VKEY + n - 1 is Fn, up to F12
  VAL_F6_VKEY = 0x0F06,
  VAL_F9_VKEY = 0x0F09,
  VAL_ENTER_VKEY = 0x0E01,
  VAL_ESC_VKEY = 0x0E02,
};

// ---- data types and attributes -----------------------------------------------------------
enum {
  VAL_NO_TYPE = 0,
  VAL_INTEGER,
  VAL_UNSIGNED_INTEGER,
  VAL_SHORT_INTEGER,
  VAL_UNSIGNED_SHORT_INTEGER,
  VAL_FLOAT,
  VAL_DOUBLE,
  VAL_STRING,
};

enum {
  ATTR_DIMMED = 1,
  ATTR_VISIBLE,
  ATTR_LEFT,
  ATTR_TOP,
  ATTR_WIDTH,
  ATTR_HEIGHT,
  ATTR_LABEL_TEXT,
  ATTR_TOOLTIP_TEXT,
  ATTR_TEXT_POINT_SIZE,
  ATTR_TEXT_BGCOLOR,
  ATTR_DATA_TYPE,  // read only
  ATTR_MAX_VALUE,
  ATTR_MIN_VALUE,
  ATTR_INCR_VALUE,
  ATTR_PRECISION,
  ATTR_DIG_DISP_LEFT,
  ATTR_DIG_DISP_WIDTH,
  ATTR_INTERVAL,  // timers, seconds (double)
  ATTR_ENABLED,   // timers
  ATTR_ON_TEXT,
  ATTR_OFF_TEXT,
  ATTR_TITLE,  // panels
};

enum { VAL_RED = 0xFF0000, VAL_WHITE = 0xFFFFFF };

// FileSelectPopupEx results and buttons.
enum { VAL_NO_FILE_SELECTED = 0, VAL_EXISTING_FILE_SELECTED = 1, VAL_NEW_FILE_SELECTED = 2 };
enum { VAL_SELECT_BUTTON = 0, VAL_OK_BUTTON = 1, VAL_SAVE_BUTTON = 2, VAL_LOAD_BUTTON = 3 };
enum {
  VAL_GENERIC_POPUP_BTN1 = 1,
  VAL_GENERIC_POPUP_BTN2 = 2,
  VAL_GENERIC_POPUP_BTN3 = 3,
  VAL_GENERIC_POPUP_NO_CTRL = 0,
  VAL_GENERIC_POPUP_INPUT_STRING = 4
};

// Error codes (negative).
enum {
  UIE_BAD_PANEL = -1,
  UIE_BAD_CONTROL = -2,
  UIE_BAD_ATTRIBUTE = -3,
  UIE_TYPE_MISMATCH = -4,
  UIE_NO_ITEM = -5,
  UIE_BAD_INDEX = -6,
  UIE_RESOURCE = -7,
};

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
using MenuCallbackPtr = void (*)(int menuBar, int menuItem, void* callbackData, int panel);

// ---- callback registry ----------------------------------------------------------------------
// Panels name their callbacks; LoadPanel resolves the names against this registry (an
// unregistered name leaves the control without a callback).
void RegisterCtrlCallback(const char* name, CtrlCallbackPtr fn);
void RegisterMenuCallback(const char* name, MenuCallbackPtr fn);

// ---- panels ------------------------------------------------------------------------------
int LoadPanel(int parentPanel, const char* file, int resourceId);  // handle > 0, or < 0
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);
int SetPanelPos(int panel, int top, int left);
int SetPanelAttribute(int panel, int attribute, const char* value);  // ATTR_TITLE
// ATTR_HEIGHT: the client height, to make room for controls placed below the resource's area
// (a notice shown for a while).
int SetPanelAttribute(int panel, int attribute, int value);
int GetPanelAttribute(int panel, int attribute, std::string* value);
// ATTR_TOP, ATTR_LEFT, ATTR_HEIGHT, ATTR_WIDTH (client size), ATTR_VISIBLE.
int GetPanelAttribute(int panel, int attribute, int* value);
bool PanelVisible(int panel);
int PanelResourceId(int panel);  // resource number the panel was loaded from, or < 0
void DiscardAllPanels();         // tests: forget every panel and handle

// ---- control values ----------------------------------------------------------------------
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, unsigned* value);
int GetCtrlVal(int panel, int control, short* value);
int GetCtrlVal(int panel, int control, unsigned short* value);
int GetCtrlVal(int panel, int control, float* value);
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, std::string* value);
int GetCtrlVal(int panel, int control, char* value, std::size_t size);
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, unsigned value);
int SetCtrlVal(int panel, int control, short value);
int SetCtrlVal(int panel, int control, unsigned short value);
int SetCtrlVal(int panel, int control, float value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char* value);  // text box: appends
int SetCtrlVal(int panel, int control, const std::string& value);

// ---- attributes --------------------------------------------------------------------------
int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, double value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* value);
int GetCtrlAttribute(int panel, int control, int attribute, int* value);
int GetCtrlAttribute(int panel, int control, int attribute, double* value);
int GetCtrlAttribute(int panel, int control, int attribute, std::string* value);

// ---- control arrays ----------------------------------------------------------------------
int GetCtrlArrayFromResourceID(int panel, int arrayResourceId);  // array handle > 0, or < 0
int SetCtrlArrayAttribute(int array, int attribute, int value);
int GetCtrlArrayItem(int array, int index, int* panel, int* control);
int GetNumCtrlArrayItems(int array, int* count);

// ---- rings -------------------------------------------------------------------------------
int InsertListItem(int panel, int control, int index, const char* label, int value);  // -1: end
int ReplaceListItem(int panel, int control, int index, const char* label, int value);
int GetNumListItems(int panel, int control, int* count);
int GetLabelFromIndex(int panel, int control, int index, std::string* label);
int GetValueFromIndex(int panel, int control, int index, int* value);
int GetCtrlIndex(int panel, int control, int* index);  // selected item
int SetCtrlIndex(int panel, int control, int index);

// ---- focus, drawing, event loop ------------------------------------------------------------
int SetActiveCtrl(int panel, int control);
int GetActiveCtrl(int panel);
int ProcessDrawEvents();
int RunUserInterface();  // returns the value given to QuitUserInterface
int QuitUserInterface(int result);
// The three above run the event loop of the view's toolkit, which installs it (the Qt view:
// InstallQtEventLoop in panel/qt_event_loop.h). With none installed ProcessDrawEvents and
// QuitUserInterface do nothing and RunUserInterface returns -1 at once.
struct EventLoop {
  int (*run)() = nullptr;
  int (*quit)(int result) = nullptr;
  int (*processDrawEvents)() = nullptr;
};
void SetEventLoop(const EventLoop& loop);
int SuspendTimerCallbacks();
int ResumeTimerCallbacks();
bool TimerCallbacksSuspended();

// ---- pop-ups -----------------------------------------------------------------------------
int MessagePopup(const char* title, const char* message);
// Returns the button chosen (1..3). response receives at most maxResponseLength characters.
int GenericMessagePopup(const char* title, const char* message, const char* button1,
                        const char* button2, const char* button3, char* response,
                        int maxResponseLength, int buttonAlignment, int activeControl,
                        int enterButton, int escapeButton);
// pathName must hold at least 260 characters.
int FileSelectPopupEx(const char* defaultDirectory, const char* defaultFileSpec,
                      const char* fileTypeList, const char* title, int buttonLabel,
                      int restrictDirectory, int restrictExtension, char* pathName);

// Pop-ups are delegated to a handler: the Qt view installs real dialogs; tests install
// scripted answers so that nothing ever blocks. With no handler installed a pop-up is
// answered at once as if cancelled (message boxes return 1, file dialogs no file).
struct PopupHandler {
  std::function<void(const std::string& title, const std::string& message)> message;
  std::function<int(const std::string& title, const std::string& message,
                    const std::string buttons[3], std::string* response, int maxResponse)>
      generic;
  std::function<int(const std::string& title, const std::string& defaultDir,
                    const std::string& defaultSpec, const std::string& typeList, int button,
                    std::string* path)>
      fileSelect;
};
void SetPopupHandler(PopupHandler handler);
// Installs a handler and returns the one it replaces (to put back afterwards).
PopupHandler ExchangePopupHandler(PopupHandler handler);

// ---- operator actions (used by the view, and by tests to act as an operator) -------------------
// Calls the control's callback with the event; returns its result, or 0 without callback.
int CallCtrlCallback(int panel, int control, int event, int eventData1 = 0, int eventData2 = 0);
// An operator's typed or stepped value: stores it (clamped like SetCtrlVal) and sends
// EVENT_VAL_CHANGED; with commit also EVENT_COMMIT afterwards.
int OperatorSetValue(int panel, int control, double value, bool commit = true);
int OperatorSetText(int panel, int control, const std::string& value, bool commit = true);
int OperatorSelectIndex(int panel, int control, int index);  // ring pick: value changed + commit
int OperatorClick(int panel, int control);  // buttons: flip toggles/latches, then commit
// Runs the timer's callback once, as its interval would (nothing while timer callbacks are
// suspended or the timer is disabled).
int FireTimer(int panel, int control);
// Menu bar of a panel and its items.
int GetPanelMenuBar(int panel);
int CallMenuCallback(int menuBar, int menuItem);

// ---- observing the model (for the view) ------------------------------------------------------
// Status: the status line's text or remote indication (panel/status.h), panel and control 0.
enum class ModelChange {
  Value,
  Attribute,
  Items,
  PanelShown,
  PanelHidden,
  PanelAttr,
  Focus,
  Quit,
  Status
};
// Called after every change; may be called from a non-UI thread for text-box appends.
using ModelObserver = std::function<void(int panel, int control, ModelChange what)>;
void SetModelObserver(ModelObserver observer);

// Text boxes keep at most this many bytes; older lines are dropped first.
constexpr std::size_t kTextBoxLimit = 1 << 20;
