// LMX2820 register access against the simulated synthesizer: words on the wire, read-modify-
// write, the register image file, initialisation, dump and board marker. (The debug panel's
// register buttons are tested with the debug panel, tests/app.)
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <sstream>

#include "spi/lmx2820.h"
#include "spi_test_util.h"
#include "support/bus_fixture.h"

using spitest::WrittenFrames;

namespace {

class LmxTest : public BusFixture {
 protected:
  // The shipped image as (register, value) pairs, parsed independently of registryMap.
  static std::vector<std::pair<int, int>> ShippedImage() {
    std::vector<std::pair<int, int>> image;
    std::istringstream in(spitest::ReadFile(spitest::SourceDir() + "/data/clockregistry.csv"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t comma = line.find(',');
      image.emplace_back(std::stoi(line.substr(0, comma), nullptr, 16),
                         std::stoi(line.substr(comma + 1), nullptr, 16));
    }
    return image;
  }
};

TEST_F(LmxTest, WriteIsOneThreeByteWord) {
  OpenBoard();
  EXPECT_EQ(pll_write(0, 0x0002), 0);
  EXPECT_EQ(
      WrittenFrames(board()),
      std::vector<std::string>{"80 78 FB 82 63 7F 11 02 00 00 00 02 82 63 7F 80 78 FB 82 67 7F"});

  // Register number and value are cut to 7 and 16 bits.
  pll_write(0x80 | 36, 0x12345);
  EXPECT_EQ(board().Lmx().Reg(36), 0x2345);
  EXPECT_EQ(board().SpiLog(LINE_CS_2820).back().mosi, (std::vector<uint8_t>{0x24, 0x23, 0x45}));
}

TEST_F(LmxTest, ReadIsOneNineteenByteFrame) {
  OpenBoard();
  board().Lmx().SetReg(36, 0x0032);
  EXPECT_EQ(pll_read(36), 0x0032);
  EXPECT_EQ(WrittenFrames(board()),
            std::vector<std::string>{"80 78 FB 82 63 7F 11 00 00 A4 21 01 00 80 78 FB 82 67 7F"});
  auto log = board().TransferLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[1].write);
  EXPECT_EQ(log[1].bytes, (std::vector<uint8_t>{0x00, 0x32}));

  const int values[] = {0x0000, 0xFFFF, 0x8001, 0x5A5A};
  for (int v : values) {
    board().Lmx().SetReg(112, static_cast<uint16_t>(v));
    EXPECT_EQ(pll_read(112), v);
  }
}

// A read that failed is no value: no stale byte of the previous read comes back, a field
// update skips its write (and says so), and the lock and temperature reads report the failure.
TEST_F(LmxTest, FailedReadIsNoValue) {
  OpenBoard();
  struct Fault {
    const char* name;
    std::function<void(sim::SimBoard&)> inject;
  };
  const Fault faults[] = {
      {"one byte short", [](sim::SimBoard& b) { b.InjectShortRead(1); }},
      {"no byte back", [](sim::SimBoard& b) { b.InjectShortRead(2); }},
      {"request not sent", [](sim::SimBoard& b) { b.InjectWriteStatus(FT_IO_ERROR); }},
      {"request cut short", [](sim::SimBoard& b) { b.InjectWriteShort(1); }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    board().Lmx().SetReg(5, 0x1234);
    board().Lmx().SetReg(79, 0x011E);
    ASSERT_EQ(pll_read(5), 0x1234);

    f.inject(board());
    int value = 0x5555;
    EXPECT_FALSE(pll_try_read(79, &value));
    EXPECT_EQ(value, 0x5555);
    f.inject(board());
    EXPECT_EQ(pll_read(79), kPllReadFailed);

    ShowLog();
    board().ClearLogs();
    f.inject(board());
    EXPECT_FALSE(set_reg_value(79, 5, 0x7, 1));
    EXPECT_EQ(board().Lmx().Reg(79), 0x011E);
    for (const auto& frame : board().SpiLog(LINE_CS_2820)) {
      EXPECT_TRUE(frame.mosi.empty() || (frame.mosi[0] & 0x80)) << "a register was written";
    }
    EXPECT_NE(Log().find("R79 could not be read: its field write is skipped"), std::string::npos);

    bool locked = true;
    f.inject(board());
    EXPECT_FALSE(pll_read_lock(&locked));
    EXPECT_TRUE(locked);
    double celsius = 21.5;
    f.inject(board());
    EXPECT_FALSE(pll_read_temperature(&celsius));
    EXPECT_EQ(celsius, 21.5);
    f.inject(board());
    EXPECT_TRUE(std::isnan(pll_temperature()));

    // The next read is whole again, and so is the field update.
    EXPECT_TRUE(pll_try_read(79, &value));
    EXPECT_EQ(value, 0x011E);
    EXPECT_TRUE(set_reg_value(79, 5, 0x7, 1));
    EXPECT_EQ(board().Lmx().Reg(79), 0x011A);
    board().ClearFaults();
  }
}

TEST_F(LmxTest, FieldUpdateChangesOnlyItsBits) {
  OpenBoard();
  struct Case {
    int reg, start, value, mask, shift, expected;
  };
  const Case cases[] = {
      {79, 0x011E, 5, 0x7, 1, 0x011A},     // output A power
      {79, 0x011E, 0, 0x1, 8, 0x001E},     // unmute
      {32, 0x1081, 0xFF, 0x7, 6, 0x11C1},  // value wider than its field
      {0, 0x6470, 1, 0x1, 1, 0x6472},      // reset bit
  };
  for (const Case& c : cases) {
    board().Lmx().SetReg(c.reg, static_cast<uint16_t>(c.start));
    set_reg_value(c.reg, c.value, c.mask, c.shift);
    EXPECT_EQ(board().Lmx().Reg(c.reg), c.expected) << "R" << c.reg;
  }
}

struct MapCase {
  const char* name;
  std::string text;
  int count;
  int result;
  std::vector<std::pair<int, int>> entries;  // expected first entries; INT_MIN = untouched
};

TEST_F(LmxTest, RegistryMapReadsLinesLikeStrtok) {
  spitest::TempWorkDir dir;
  std::string unterminated;
  for (int i = 0; i < 123; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%x,1\n", i);
    unterminated += line;
  }
  unterminated.pop_back();

  const MapCase cases[] = {
      {"plain and prefixed", "24,32\n0x24,0x0032\n", 123, 2, {{0x24, 0x32}, {0x24, 0x32}}},
      {"one field", "24\n", 123, 1, {{0x24, INT_MIN}}},
      {"extra fields", "24,32,99,zz\n", 123, 1, {{0x24, 0x32}}},
      {"leading and repeated commas", ",,7,,,ff\n", 123, 1, {{7, 0xFF}}},
      {"empty line sets nothing", "\n5,6\n", 123, 2, {{INT_MIN, INT_MIN}, {5, 6}}},
      {"strtol rules", "  -1f,zz\n+a x,12g\n", 123, 2, {{-0x1F, 0}, {0xA, 0x12}}},
      {"windows line ends", "3,4\r\n", 123, 1, {{3, 4}}},
      {"no newline at the end", "3,4\n5,6", 123, 1, {{3, 4}, {5, 6}}},
      {"count reached", "1,2\n3,4\n5,6\n", 2, 2, {{1, 2}, {3, 4}, {INT_MIN, INT_MIN}}},
      {"123 lines, last unterminated", unterminated, 123, 122, {{0, 1}, {1, 1}}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("image.csv", c.text);
    int map[124][2];
    for (auto& e : map) e[0] = e[1] = INT_MIN;
    EXPECT_EQ(registryMap(path.c_str(), c.count, map), c.result);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(map[i][0], c.entries[i].first) << "entry " << i;
      EXPECT_EQ(map[i][1], c.entries[i].second) << "entry " << i;
    }
  }
  // All 123 entries of the unterminated file arrive, the last one included.
  const std::string path = dir.Write("image.csv", unterminated);
  int map[123][2] = {};
  registryMap(path.c_str(), 123, map);
  EXPECT_EQ(map[122][0], 122);
  EXPECT_EQ(map[122][1], 1);
}

// A line longer than the 1000-byte buffer continues as the next line.
TEST_F(LmxTest, RegistryMapSplitsOverlongLines) {
  spitest::TempWorkDir dir;
  const std::string path = dir.Write("image.csv", std::string(998, ' ') + "7,8\n9,a\n");
  int map[3][2];
  for (auto& e : map) e[0] = e[1] = INT_MIN;
  EXPECT_EQ(registryMap(path.c_str(), 3, map), 3);
  // The first 999 characters end at "7": one field.
  EXPECT_EQ(map[0][0], 7);
  EXPECT_EQ(map[0][1], INT_MIN);
  // The rest, ",8", is a line of one field after a skipped comma.
  EXPECT_EQ(map[1][0], 8);
  EXPECT_EQ(map[1][1], INT_MIN);
  EXPECT_EQ(map[2][0], 9);
  EXPECT_EQ(map[2][1], 0xA);
}

TEST_F(LmxTest, RegistryMapMissingFile) {
  ShowLog();
  int map[2][2] = {{11, 12}, {13, 14}};
  EXPECT_EQ(registryMap("/nonexistent/clockregistry.csv", 2, map), 0);
  EXPECT_EQ(map[0][0], 11);
  EXPECT_EQ(map[1][1], 14);
  EXPECT_NE(Log().find("/nonexistent/clockregistry.csv"), std::string::npos) << Log();
}

TEST_F(LmxTest, InitialisationLoadsTheShippedImage) {
  // Read before the working folder changes: the source folder may be a relative path.
  const std::string shipped = spitest::ReadFile(spitest::SourceDir() + "/data/clockregistry.csv");
  const auto image = ShippedImage();
  spitest::TempWorkDir dir;
  dir.Write("clockregistry.csv", shipped);
  ASSERT_EQ(image.size(), 123u);
  OpenBoard();
  ShowLog();
  const double start = Timer();
  init_PLL_2820();

  // R0 = 2 first, then the 123 entries in file order, then 10 ms.
  auto frames = board().SpiLog(LINE_CS_2820);
  ASSERT_EQ(frames.size(), 124u);
  EXPECT_EQ(frames[0].mosi, (std::vector<uint8_t>{0x00, 0x00, 0x02}));
  EXPECT_NEAR(frames[1].time - frames[0].time, 0.1, 1e-9);
  for (size_t i = 0; i < image.size(); ++i) {
    const auto& [reg, value] = image[i];
    EXPECT_EQ(frames[i + 1].mosi,
              (std::vector<uint8_t>{static_cast<uint8_t>(reg), static_cast<uint8_t>(value >> 8),
                                    static_cast<uint8_t>(value)}));
  }
  EXPECT_NEAR(Timer() - start, 0.11, 1e-9);
  EXPECT_EQ(Log(), "");

  // The chip holds the image, runs its VCO at 8 GHz and locks; the marker is there.
  for (const auto& [reg, value] : image) {
    if (reg == 74 || reg == 76) continue;  // read-back registers
    EXPECT_EQ(board().Lmx().Reg(reg), value) << "R" << reg;
  }
  EXPECT_EQ(board().Lmx().Reg(112), kBoardMarker);
  EXPECT_DOUBLE_EQ(board().Lmx().VcoMHz(), 8000.0);
  EXPECT_TRUE(board().Lmx().Locked());
  EXPECT_EQ(detect_EVM(), 1);
  EXPECT_EQ(pll_read(74) >> 14, 2);

  // A chip reset loses the configuration, and with it the marker.
  pll_write(0, 0x0002);
  EXPECT_EQ(detect_EVM(), 2);
}

TEST_F(LmxTest, MarkerCheck) {
  OpenBoard();
  const std::pair<int, int> cases[] = {
      {0x0000, 0}, {kBoardMarker, 1}, {0xFFFF, 2}, {kBoardMarker ^ 1, 2}};
  for (const auto& [r112, result] : cases) {
    board().Lmx().SetReg(112, static_cast<uint16_t>(r112));
    EXPECT_EQ(detect_EVM(), result) << std::hex << r112;
  }
}

// The shipped image as file text, with one line replaced (by index) or removed (empty text).
std::string ShippedTextWith(size_t line, const std::string& replacement) {
  std::istringstream in(spitest::ReadFile(spitest::SourceDir() + "/data/clockregistry.csv"));
  std::string text, l;
  for (size_t i = 0; std::getline(in, l); ++i) {
    const std::string& use = i == line ? replacement : l;
    if (!use.empty()) text += use + "\n";
  }
  return text;
}

struct BrokenImageCase {
  const char* name;
  enum { kNone, kText, kFifo, kFolder } kind;
  std::string text;
  const char* why;
};

// A missing or broken register image never leaves the chip without a whole image: the
// built-in copy is written instead, and the log says why.
TEST_F(LmxTest, MissingOrBrokenImageFallsBackToTheBuiltInOne) {
  // Line 10 of the shipped file is R112, the board marker.
  const BrokenImageCase cases[] = {
      {"missing", BrokenImageCase::kNone, "", "No such file or directory"},
      {"short", BrokenImageCase::kText, "0x24,0x0032\n0x26\n\n0x27,0x03E8\n",
       "it lacks 121 of the 123 registers"},
      {"marker line aimed past R122", BrokenImageCase::kText, ShippedTextWith(10, "0x170,0x1234"),
       "it lacks 1 of the 123 registers"},
      {"another marker", BrokenImageCase::kText, ShippedTextWith(10, "0x70,0x1234"),
       "its R112 is not the board marker"},
      {"a pipe", BrokenImageCase::kFifo, "", "Invalid argument"},
      {"a folder", BrokenImageCase::kFolder, "", "Is a directory"},
  };
  const auto image = ShippedImage();
  OpenBoard();
  for (const BrokenImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    spitest::TempWorkDir dir;
    if (c.kind == BrokenImageCase::kText) dir.Write(kRegistryFile, c.text);
    if (c.kind == BrokenImageCase::kFifo) {
      ASSERT_EQ(mkfifo(kRegistryFile, 0644), 0);
    }
    if (c.kind == BrokenImageCase::kFolder) {
      ASSERT_EQ(mkdir(kRegistryFile, 0755), 0);
    }
    ShowLog();
    const std::string before = Log();
    board().ClearLogs();
    init_PLL_2820();  // a pipe must not block here
    auto frames = board().SpiLog(LINE_CS_2820);
    ASSERT_EQ(frames.size(), image.size() + 1);
    EXPECT_EQ(frames[0].mosi, (std::vector<uint8_t>{0x00, 0x00, 0x02}));
    for (size_t i = 0; i < image.size(); ++i) {
      EXPECT_EQ(frames[i + 1].mosi[0], image[i].first) << i;
      EXPECT_EQ((frames[i + 1].mosi[1] << 8) | frames[i + 1].mosi[2], image[i].second) << i;
    }
    const std::string log = Log().substr(before.size());
    EXPECT_NE(log.find(std::string("Register image clockregistry.csv not used: ") + c.why),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Using the built-in register image\n"), std::string::npos) << log;
    EXPECT_EQ(detect_EVM(), 1);
  }
}

TEST_F(LmxTest, TheWorkingFoldersImageTakesPrecedenceOverTheBuiltInOne) {
  // Line 86 of the shipped file is R36 (N); this image runs the VCO at 9 GHz.
  const std::string text = ShippedTextWith(86, "0x24,0x002D");
  const auto shipped = ShippedImage();
  spitest::TempWorkDir dir;
  dir.Write(kRegistryFile, text);
  OpenBoard();
  ShowLog();
  init_PLL_2820();
  EXPECT_EQ(board().Lmx().Reg(36), 0x2D);
  EXPECT_EQ(Log(), "");
  // The built-in image is the shipped file.
  const RegisterImage builtin = BuiltinRegisterImage();
  EXPECT_EQ(builtin.entries, shipped);
  EXPECT_EQ(builtin.source, "built-in");
}

TEST_F(LmxTest, CandidatesAreTriedInOrder) {
  const std::string text = ShippedTextWith(86, "0x24,0x002D");
  spitest::TempWorkDir dir;
  const std::string broken = dir.Write("first.csv", "0x24,0x28\n");
  const std::string good = dir.Write("second.csv", text);
  ShowLog();
  const RegisterImage image = LoadRegisterImage({dir.path() + "/none.csv", broken, good});
  EXPECT_EQ(image.source, good);
  ASSERT_EQ(image.entries.size(), 123u);
  EXPECT_EQ(image.entries[86], std::make_pair(0x24, 0x2D));
  EXPECT_NE(Log().find("none.csv not used: No such file or directory\n"), std::string::npos);
  EXPECT_NE(Log().find("first.csv not used: it lacks 122 of the 123 registers\n"),
            std::string::npos);
  EXPECT_EQ(Log().find("built-in"), std::string::npos) << Log();
}

// Lines that would do damage are skipped, and every skipped, repeated or surplus line is told.
TEST_F(LmxTest, ImageLinesOutsideTheChipAreSkippedAndEveryOddLineLogged) {
  spitest::TempWorkDir dir;
  const std::string path = dir.Write("image.csv",
                                     "0x170,0x1234\n"  // would land on R112
                                     "0x7B,0x1\n"      // no such register
                                     "-1,0x1\n"
                                     "zz,0x1\n"
                                     "0x24,0x12345\n"  // wider than 16 bits
                                     "0x24\n"
                                     "\n"
                                     "0x24,0x0028\n"
                                     "0x24,0x0029\n"
                                     "0x00,0x6470\n"
                                     "0x01,0x1\n"
                                     "\n"
                                     "0x02,0x2\n");
  ShowLog();
  int map[10][2] = {};
  bool supplied[10];
  EXPECT_EQ(readRegistryImage(path.c_str(), 10, map, supplied), 10);
  const bool expected[10] = {false, false, false, false, false, false, false, true, true, true};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(supplied[i], expected[i]) << "line " << i + 1;
  const std::string log = Log();
  for (const char* line :
       {"image.csv line 1 skipped: register outside 0 to 122\n",
        "image.csv line 2 skipped: register outside 0 to 122\n",
        "image.csv line 3 skipped: register outside 0 to 122\n",
        "image.csv line 4 skipped: no register number\n",
        "image.csv line 5 skipped: no 16-bit value\n",
        "image.csv line 6 skipped: no 16-bit value\n", "image.csv line 7 skipped: empty line\n",
        "image.csv line 9: R36 given again\n", "image.csv: 2 line(s) after line 10 ignored\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
  }
}

TEST_F(LmxTest, DumpShowsAllRegistersColumnByColumn) {
  OpenBoard();
  for (int r = 0; r < kNumPllRegs; ++r) {
    board().Lmx().SetReg(r, static_cast<uint16_t>(r * 0x0203));
  }
  ShowLog();
  LMX2820_pll_dump();
  const std::string text = Log();

  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows[18], "");  // the dump ends with an empty line
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  EXPECT_EQ(rows[0],
            "R000:0000  R018:2436  R036:486c  R054:6ca2  R072:90d8  R090:b50e  R108:d944  ");
  EXPECT_EQ(rows[17], "R017:2233  R035:4669  R053:6a9f  R071:8ed5  R089:b30b  R107:d741  ");
  for (int r = 0; r < 18; ++r) {
    const size_t entries = rows[r].size() / 11;
    EXPECT_EQ(rows[r].size() % 11, 0u);
    EXPECT_EQ(entries, r < 15 ? 7u : 6u) << "row " << r;
  }
  // One read per register, in ascending order.
  auto frames = board().SpiLog(LINE_CS_2820);
  ASSERT_EQ(frames.size(), 123u);
  for (int r = 0; r < kNumPllRegs; ++r) EXPECT_EQ(frames[r].mosi[0], 0x80 | r);
}

}  // namespace
