// The simulated board: a driver backend that hands the bytes of every write to a simulated
// bridge (sim/bridge.h), which executes them against 16 GPIO lines and the chips hanging on
// them, and answers reads from the bridge's receive queue, as the real bridge would. It is the
// default for tests and for anyone without the hardware. Tests inspect the bytes on the wire (the
// transfer log) and the chip state they produced, and inject faults.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bridge.h"
#include "usb/ft_driver.h"

namespace sim {

// One FT_Write or one FT_Read as seen by the bridge, stamped with Timer().
struct Transfer {
  double time = 0;
  bool write = true;
  std::vector<uint8_t> bytes;
};

class SimBoard : public FtDriver {
 public:
  // One accepted board of the given variant (see DefaultBoard).
  explicit SimBoard(char variant = 'C');
  ~SimBoard() override;

  // ---- the device list -----------------------------------------------------------------
  void SetBoards(std::vector<BoardInfo> boards);  // replaces the list (empty: nothing attached)
  const std::vector<BoardInfo>& Boards() const;
  void Unplug();  // the device vanishes: open handles stop answering, the list is empty
  void Plug();    // the boards are listed again; chips come back at power-on state
  // Unplug just before the n-th transfer (FT_Write or FT_Read) from now, 1 = the next one.
  void UnplugBeforeTransfer(int n);
  // The chips lose power (as a re-plug does): every model back to its power-on state.
  void PowerCycleChips();
  // Transfers take the time they take on high-speed USB: a write or a read at least one
  // 125 us microframe, a reply reaches the host when the bridge's latency timer runs out.
  // Spent through Delay(), so virtual in tests. Off by default.
  void SetUsbTiming(bool on);

  // ---- chips and lines (of the board opened last) ----------------------------------------
  Lmx2820Model& Lmx();
  Max5715Model& Dac();
  Max14662Model& Switch();
  RateDividerModel& Divider();
  BridgeEeprom& Eeprom();
  uint16_t Levels() const;                  // actual levels of the 16 lines
  uint16_t Directions() const;              // 1 = output
  void SetInputLevel(int line, int level);  // level seen on an input line (2 SDI, 15 VBUS)

  // ---- what went over the wire -----------------------------------------------------------
  // Each log keeps a window of its latest entries (sim/history.h) unless all are asked for.
  std::vector<Transfer> TransferLog() const;
  std::vector<SpiFrame> SpiLog() const;  // every chip-select frame, all chips
  std::vector<SpiFrame> SpiLog(int csLine) const;
  void ClearLogs();
  int OpenCount() const;  // successful FT_Open calls so far

  // ---- faults --------------------------------------------------------------------------
  void InjectShortRead(int missingBytes);  // the next FT_Read returns that many fewer bytes
  void InjectExtraBytes(int count);        // count stray bytes appear in the receive queue
  void InjectWriteStatus(FT_STATUS status, int timesN = 1);  // next n FT_Write fail
  void InjectWriteShort(int missingBytes);  // next FT_Write reports fewer bytes written
  void FailEepromRead(int wordOffset);      // FT_ReadEE of that word fails (-1: all words)
  void FailEepromWrite(bool fail);          // every FT_WriteEE fails
  void FailUserArea(bool readFails, bool writeFails, bool sizeFails);
  void SetUserAreaSize(int bytes);
  void ClearFaults();

  // ---- FtDriver --------------------------------------------------------------------------
  const char* Name() const override { return "simulated board"; }
  FT_STATUS CreateDeviceInfoList(DWORD* numDevices) override;
  FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD capacity,
                              DWORD* numDevices) override;
  FT_STATUS Open(int index, FT_HANDLE* handle) override;
  FT_STATUS Close(FT_HANDLE handle) override;
  FT_STATUS GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                      DWORD* eventStatus) override;
  FT_STATUS CyclePort(FT_HANDLE handle) override;
  FT_STATUS GetLibraryVersion(DWORD* version) override;
  FT_STATUS GetDriverVersion(FT_HANDLE handle, DWORD* version) override;
  FT_STATUS ResetDevice(FT_HANDLE handle) override;
  FT_STATUS SetUSBParameters(FT_HANDLE handle, DWORD inSize, DWORD outSize) override;
  FT_STATUS SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar,
                     UCHAR errorEnable) override;
  FT_STATUS SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs) override;
  FT_STATUS SetDeadmanTimeout(FT_HANDLE handle, DWORD ms) override;
  FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR ms) override;
  FT_STATUS SetFlowControl(FT_HANDLE handle, WORD flow, UCHAR xon, UCHAR xoff) override;
  FT_STATUS SetBreakOff(FT_HANDLE handle) override;
  FT_STATUS SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) override;
  FT_STATUS Purge(FT_HANDLE handle, DWORD mask) override;
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) override;
  FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override;
  FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read) override;
  FT_STATUS ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) override;
  FT_STATUS WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) override;
  FT_STATUS EE_UASize(FT_HANDLE handle, DWORD* size) override;
  FT_STATUS EE_UARead(FT_HANDLE handle, UCHAR* buffer, DWORD length, DWORD* read) override;
  FT_STATUS EE_UAWrite(FT_HANDLE handle, const UCHAR* buffer, DWORD length) override;
  FT_STATUS ReadListedEE(int index, WORD* words, DWORD count) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace sim
