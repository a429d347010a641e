// Golden traces: the bytes a few whole operations put on the wire, compared byte for byte with
// the records checked in under tests/board/golden/. They pin the traffic down while the code
// behind it is rearranged: a refactor that changes one byte, one transfer or their order fails
// here and names the first transfer that differs.
//
// Each record lists what reached the device in call order, one transfer per line: the bytes
// written and read over the bus, the bridge's mode and set-up requests, and the EEPROM writes.
// No time stamps: the simulated board on the virtual clock answers the same bytes every run.
//
// To take a deliberate change of the traffic into the records, regenerate them and review the
// diff before committing it:
//     PRBS_UPDATE_GOLDEN=1 build/test_board --gtest_filter='GoldenTrace*'
// (scripts/update-golden.sh does the same). Without the variable a record is never written.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/file_text.h"
#include "support/source_dir.h"
#include "support/working_folder.h"
#include "app/supervisor.h"
#include "persist/settings.h"
#include "remote/commands.h"

namespace {

namespace fs = std::filesystem;

// One line of a record: "NNNN LABEL HEX..." (bytes in lower-case hex, space separated).
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02x" : " %02x", bytes[i]);
    s += b;
  }
  return s;
}

// A simulated board that writes down every request reaching the device, in order. Polls
// (status, queue length) and list queries are left out: they carry no bytes to the board.
class RecordingBoard : public sim::SimBoard {
 public:
  using sim::SimBoard::SimBoard;

  std::vector<std::string> record;
  // Called after every bus write (the drift scenario ends its worker from here).
  std::function<void()> afterWrite;

  FT_STATUS Write(FT_HANDLE h, const void* buffer, DWORD count, DWORD* written) override {
    const FT_STATUS s = SimBoard::Write(h, buffer, count, written);
    Add("write", static_cast<const uint8_t*>(buffer), count, s);
    if (afterWrite) afterWrite();
    return s;
  }
  FT_STATUS Read(FT_HANDLE h, void* buffer, DWORD count, DWORD* read) override {
    DWORD got = 0;
    const FT_STATUS s = SimBoard::Read(h, buffer, count, &got);
    if (read) *read = got;
    Add("read", static_cast<const uint8_t*>(buffer), got, s);
    return s;
  }
  FT_STATUS Open(int index, FT_HANDLE* handle) override {
    const FT_STATUS s = SimBoard::Open(index, handle);
    Line("open " + std::to_string(index), s);
    return s;
  }
  FT_STATUS Close(FT_HANDLE h) override {
    const FT_STATUS s = SimBoard::Close(h);
    Line("close", s);
    return s;
  }
  FT_STATUS CyclePort(FT_HANDLE h) override {
    const FT_STATUS s = SimBoard::CyclePort(h);
    Line("cycle-port", s);
    return s;
  }
  FT_STATUS ResetDevice(FT_HANDLE h) override {
    const FT_STATUS s = SimBoard::ResetDevice(h);
    Line("reset", s);
    return s;
  }
  FT_STATUS SetUSBParameters(FT_HANDLE h, DWORD in, DWORD out) override {
    const FT_STATUS s = SimBoard::SetUSBParameters(h, in, out);
    Line("usb-parameters " + std::to_string(in) + " " + std::to_string(out), s);
    return s;
  }
  FT_STATUS SetChars(FT_HANDLE h, UCHAR ev, UCHAR evOn, UCHAR err, UCHAR errOn) override {
    const FT_STATUS s = SimBoard::SetChars(h, ev, evOn, err, errOn);
    const uint8_t b[4] = {ev, evOn, err, errOn};
    Add("chars", b, 4, s);
    return s;
  }
  FT_STATUS SetTimeouts(FT_HANDLE h, DWORD readMs, DWORD writeMs) override {
    const FT_STATUS s = SimBoard::SetTimeouts(h, readMs, writeMs);
    Line("timeouts " + std::to_string(readMs) + " " + std::to_string(writeMs), s);
    return s;
  }
  FT_STATUS SetDeadmanTimeout(FT_HANDLE h, DWORD ms) override {
    const FT_STATUS s = SimBoard::SetDeadmanTimeout(h, ms);
    Line("deadman " + std::to_string(ms), s);
    return s;
  }
  FT_STATUS SetLatencyTimer(FT_HANDLE h, UCHAR ms) override {
    const FT_STATUS s = SimBoard::SetLatencyTimer(h, ms);
    Line("latency " + std::to_string(ms), s);
    return s;
  }
  FT_STATUS SetFlowControl(FT_HANDLE h, WORD flow, UCHAR xon, UCHAR xoff) override {
    const FT_STATUS s = SimBoard::SetFlowControl(h, flow, xon, xoff);
    Line("flow " + std::to_string(flow) + " " + std::to_string(xon) + " " + std::to_string(xoff),
         s);
    return s;
  }
  FT_STATUS SetBreakOff(FT_HANDLE h) override {
    const FT_STATUS s = SimBoard::SetBreakOff(h);
    Line("break-off", s);
    return s;
  }
  FT_STATUS SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) override {
    const FT_STATUS s = SimBoard::SetBitMode(h, mask, mode);
    const uint8_t b[2] = {mask, mode};
    Add("bit-mode", b, 2, s);
    return s;
  }
  FT_STATUS Purge(FT_HANDLE h, DWORD mask) override {
    const FT_STATUS s = SimBoard::Purge(h, mask);
    Line("purge " + std::to_string(mask), s);
    return s;
  }
  FT_STATUS WriteEE(FT_HANDLE h, DWORD word, WORD value) override {
    const FT_STATUS s = SimBoard::WriteEE(h, word, value);
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    Add("ee-write " + std::to_string(word), b, 2, s);
    return s;
  }
  FT_STATUS EE_UAWrite(FT_HANDLE h, const UCHAR* buffer, DWORD length) override {
    const FT_STATUS s = SimBoard::EE_UAWrite(h, buffer, length);
    Add("ua-write", buffer, length, s);
    return s;
  }

 private:
  // A failed request is marked, so that a change from success to failure shows too.
  void Line(std::string label, FT_STATUS s) {
    if (s != FT_OK) label += " !" + std::to_string(s);
    char n[8];
    std::snprintf(n, sizeof n, "%04zu ", record.size() + 1);
    record.push_back(n + label);
  }
  void Add(const std::string& label, const uint8_t* bytes, size_t count, FT_STATUS s) {
    Line(label, s);
    if (count > 0) record.back() += " " + Hex(bytes, count);
  }
};

fs::path GoldenFile(const std::string& name) {
  return testsupport::SourceDir() / "tests" / "board" / "golden" / (name + ".txt");
}

bool Updating() {
  const char* v = std::getenv("PRBS_UPDATE_GOLDEN");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// Compares a record with its golden file line by line; with PRBS_UPDATE_GOLDEN set, writes it.
void ExpectGolden(const std::string& name, const std::vector<std::string>& got) {
  const fs::path file = GoldenFile(name);
  ASSERT_FALSE(got.empty()) << name << ": nothing reached the board";
  if (Updating()) {
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& line : got) out << line << '\n';
    out.close();
    ASSERT_TRUE(out.good()) << "cannot write " << file;
    std::printf("[ golden   ] wrote %s (%zu transfers)\n", file.string().c_str(), got.size());
    return;
  }
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << "no golden record " << file
                         << " (PRBS_UPDATE_GOLDEN=1 writes it; review it before committing)";
  std::vector<std::string> want;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) want.push_back(line);
  }
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
    if (want[i] != got[i]) {
      ADD_FAILURE() << name << ": transfer " << i + 1 << " of " << want.size() << " differs from "
                    << file.filename() << "\n  expected: " << want[i] << "\n  actual:   " << got[i];
      return;
    }
  }
  if (want.size() != got.size()) {
    const size_t i = std::min(want.size(), got.size());
    ADD_FAILURE() << name << ": " << got.size() << " transfers instead of " << want.size()
                  << "; transfer " << i + 1 << " is "
                  << (i < want.size() ? "missing: " + want[i] : "extra: " + got[i]);
  }
}

class GoldenTrace : public BoardTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Enter("prbs-golden-"));  // the program's folder with the register image
    BoardTest::SetUp();
  }
  void TearDown() override {
    BoardTest::TearDown();
    folder_.Leave();
  }
  std::unique_ptr<sim::SimBoard> MakeBoard(char variant) override {
    return std::make_unique<RecordingBoard>(variant);
  }
  RecordingBoard& rec() { return static_cast<RecordingBoard&>(board()); }

  // The supervisor's bring-up of the board it finds: open, set up, write everything.
  void BringUpBoard() {
    LookForBoard();
    ASSERT_EQ(usb_connectQ(), 1);
    ASSERT_EQ(MainI(PANELMAIN_USB_ALIVE), 1);
  }
  // The record from now on.
  void StartRecord() { rec().record.clear(); }

 private:
  testsupport::WorkingFolder folder_;
};

class GoldenTraceD : public GoldenTrace {
 protected:
  char Variant() const override { return 'D'; }
};

TEST_F(GoldenTrace, BringUpVariantC) {
  BringUpBoard();
  EXPECT_EQ(BoardModel(), kModelC);
  EXPECT_TRUE(board().Lmx().Locked());
  ExpectGolden("bringup_c", rec().record);
}

TEST_F(GoldenTraceD, BringUpVariantD) {
  BringUpBoard();
  EXPECT_EQ(BoardModel(), kModelD);
  EXPECT_TRUE(board().Lmx().Locked());
  ExpectGolden("bringup_d", rec().record);
}

TEST_F(GoldenTrace, FrequencyChange) {
  BringUpBoard();
  StartRecord();
  ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 13.579), 0);
  EXPECT_TRUE(board().Lmx().Locked());
  ExpectGolden("frequency_change", rec().record);
}

// The drift worker's loop run on the test's own thread (what the pool thread runs), so the
// bursts are counted exactly: it is switched off while its third burst is written, then sends
// that burst and restores its channel.
TEST_F(GoldenTrace, DriftBurst) {
  BringUpBoard();
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 2.5f);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_TARGET, 0);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_VALUE, 0.02f);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_STEPS, 3);
  SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, 0);
  CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_COMMIT);  // takes the settings
  StartRecord();
  rec().afterWrite = [] {
    if (DriftBursts() >= 2 && DriftRunning()) {
      CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_COMMIT);  // still shows off
    }
  };
  RunDriftHere();
  rec().afterWrite = nullptr;
  EXPECT_EQ(DriftBursts(), 3u);
  ExpectGolden("drift_burst", rec().record);
}

TEST_F(GoldenTrace, UserAreaSave) {
  BringUpBoard();
  SetCtrlVal(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.75f);
  StartRecord();
  writeUserEEPROM(0, 0, nullptr, 0);
  ExpectGolden("user_area_save", rec().record);
}

// ---- the paths that write a whole configuration or a part of it ------------------------------
// Each scenario brings the board up, then records what its operation puts on the wire. They pin
// down every way a setting reaches the board besides the single changes above: a restore and a
// file opened over it, the EEPROM user area read back, the outputs muted while the synthesizer
// settings are taken and then switched on, the clock source, the DAC slides and the vernier, the
// divider and pattern buttons, a reset over the remote port, and the debug panel's own PLL
// writes.

const char kBenchText[] =
    "ZORV_KELDOR_C/D V1.3.0\n"
    "FREQUENCY 12.3457\n"
    "B_DIVIDER 3\n"
    "OUT_A_POWER 2\n"
    "OUT_B_POWER 5\n"
    "CLOCKOUT_MUTE 0\n"
    "DATA_SELECT 1\n"
    "PHASE_SHIFT 1.234\n"
    "DATA_AMPLITUDE 2.500\n"
    "PHASE_SHIFT_DEL 0.900\n"
    "DATA_AMPLITUDE_DEL 3.100\n"
    "DIVIDER_4726 100\n"
    "ALL_ENABLE 1\n"
    "EXTERNAL_FS 0\n";

std::string Remote(const std::string& line) {
  static scpi::Session session;
  return scpi::ExecuteLine(session, line);
}

double Frequency() {
  double f = 0;
  GetCtrlVal(panelMain, PANELMAIN_FREQUENCY, &f);
  return f;
}

void Commit(int panel, int control, double value) {
  ASSERT_EQ(OperatorSetValue(panel, control, value), 0) << "control " << control;
}

struct PathScenario {
  const char* name;
  char variant;
  // Runs before the bring-up (a restore), or nullptr.
  void (*before)();
  // The operation recorded once the board is up.
  void (*operation)();
};

const PathScenario kPaths[] = {
    {"restore_then_open", 'C',
     [] {
       WriteFile("settings.cfg", kBenchText);
       std::string opened = kBenchText;
       opened.replace(opened.find("FREQUENCY 12.3457"), 17, "FREQUENCY 3.21");
       opened.replace(opened.find("DIVIDER_4726 100"), 16, "DIVIDER_4726 7");
       WriteFile("bench.cfg", opened);
       ASSERT_EQ(RestoreSettings("settings.cfg"), 0);  // every entry restored
     },
     [] {
       PopupHandler h;
       h.fileSelect = [](const std::string&, const std::string&, const std::string&,
                         const std::string&, int, std::string* path) {
         *path = "bench.cfg";
         return VAL_EXISTING_FILE_SELECTED;
       };
       SetPopupHandler(h);
       FileOpen(0, 0, nullptr, panelMain);
       SetPopupHandler({});
       EXPECT_NEAR(Frequency(), 3.21, 1e-9);
     }},
    {"eeprom_load", 'C', nullptr,
     [] {
       SetCtrlVal(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.75f);
       SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 7.5);
       writeUserEEPROM(0, 0, nullptr, 0);
       SetCtrlVal(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.4f);
       SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 4.0);
       readUserEEPROM(0, 0, nullptr, 0);
       EXPECT_NEAR(Frequency(), 7.5, 1e-9);
     }},
    {"outputs_off_deferred_then_on", 'C', nullptr,
     [] {
       Commit(panelMain, PANELMAIN_ALL_ENABLE, 0);
       EXPECT_EQ(Remote("FREQ 5.5 GHZ;:FREQ:STEP 0.2 GHZ;:CLOC:POW 3;:OUTP:CLOC:POW 4;"
                        ":OUTP:CLOC:DIV 4;:SYST:ERR?"),
                 "0,\"No error\"");
       Commit(panelMain, PANELMAIN_ALL_ENABLE, 1);
     }},
    {"clock_source_int_ext_int", 'C', nullptr,
     [] {
       Commit(panelMain, PANELMAIN_EXTERNAL_FS, 1);
       Commit(panelMain, PANELMAIN_EXTERNAL_FS, 0);
     }},
    {"dac_slides_and_vernier", 'C', nullptr,
     [] {
       Commit(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.612);
       Commit(panelMain, PANELMAIN_PHASE_SHIFT_DEL, 1.5);
       Commit(panelMain, PANELMAIN_VERNIER, 1);
       Commit(panelMain, PANELMAIN_PHASE_SHIFT, 0.8);
       Commit(panelMain, PANELMAIN_VERNIER, 0);
       Commit(panelMain, PANELMAIN_DATA_AMPLITUDE_DEL, 3.0);
     }},
    {"divider_and_pattern_buttons", 'D', nullptr,
     [] {
       Commit(panelMain, PANELMAIN_DIVIDER_4726, 100);
       Commit(panelMain, PANELMAIN_eye_out, 1);
       Commit(panelMain, PANELMAIN_prbs7_out, 1);
       CallCtrlCallback(panelMain, PANELMAIN_COMMANDBUTTON_DIVIDER, EVENT_COMMIT);
       Commit(panelMain, PANELMAIN_DATA_SELECT, 1);
       CallCtrlCallback(panelMain, PANELMAIN_COMMANDBUTTON, EVENT_COMMIT);
     }},
    {"remote_reset", 'C', nullptr,
     [] {
       Commit(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.612);
       EXPECT_EQ(Remote("*RST;*OPC?"), "1");
     }},
    {"debug_panel_pll", 'C', nullptr,
     [] {
       Commit(panelDebug, PANELDEBUG_BASE_FREQ, 6.789);
       SetCtrlVal(panelDebug, PANELDEBUG_REG_SELECT, 36u);
       SetCtrlVal(panelDebug, PANELDEBUG_WRITE_DATA, "0x0029");
       CallCtrlCallback(panelDebug, PANELDEBUG_WRITE, EVENT_COMMIT);
     }},
};

class GoldenPath : public GoldenTrace, public ::testing::WithParamInterface<PathScenario> {
 protected:
  char Variant() const override { return GetParam().variant; }
};

TEST_P(GoldenPath, Record) {
  const PathScenario& p = GetParam();
  if (p.before) p.before();
  BringUpBoard();
  StartRecord();
  p.operation();
  ExpectGolden(std::string("path_") + p.name, rec().record);
}

INSTANTIATE_TEST_SUITE_P(Paths, GoldenPath, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
