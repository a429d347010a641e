// The history store on explicit times: what is kept when, the memory and time bounds, and the
// CSV text and file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "history/csv_sink.h"
#include "history/store.h"
#include "support/file_text.h"

namespace {

using history::Sample;
using history::Store;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(HistoryStore, ATemperatureReadWithoutABoardIsNoReading) {
  Store store;
  store.NoteConnected(true);
  store.NoteTemperature(31.5);
  store.Poll(0);
  store.NoteConnected(false);
  store.NoteTemperature(-415);
  store.Poll(1);
  const auto all = store.CopySince(0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FLOAT_EQ(all[1].temperature, 31.5f);
  EXPECT_FALSE(all[1].connected());
}

TEST(HistoryStore, OnlyAPollKeepsAndOnlyAChangeIsKept) {
  Store store;
  for (int i = 0; i < 100; ++i) {
    store.NoteFrequency(10.0);
    store.Poll(i * 0.5);
  }
  ASSERT_EQ(store.Count(), 1u);
  store.NoteFrequency(12.5);
  EXPECT_EQ(store.Count(), 1u);  // noted, not yet kept
  store.Poll(60.25);
  const auto all = store.CopySince(0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_DOUBLE_EQ(all[1].time, 60.25);
  EXPECT_DOUBLE_EQ(all[1].frequencyGhz, 12.5);
  EXPECT_TRUE(std::isnan(all[1].temperature));
}

TEST(HistoryStore, FastChangesKeepAtMostOneSampleAnIntervalWithTheIntervalsLastValue) {
  Store store;
  // A drift writing the phase 1000 times a second for 10 s, a poll every half second.
  for (int i = 0; i < 10000; ++i) {
    store.NoteDac(0, 0.3 + (i % 97) * 0.01);
    if (i % 500 == 499) store.Poll(i * 0.001);
  }
  store.Poll(10.5);
  const auto all = store.CopySince(0);
  EXPECT_LE(all.size(), 11u);
  EXPECT_GE(all.size(), 10u);
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i].time - all[i - 1].time, 1.0);
  // The sample closing the run holds the last value written (i = 9999), and the swing of its
  // interval: the whole 0.3..1.26 V.
  EXPECT_FLOAT_EQ(all.back().phase[0], static_cast<float>(0.3 + (9999 % 97) * 0.01));
  EXPECT_FLOAT_EQ(all.back().phaseLow[0], 0.3f);
  EXPECT_FLOAT_EQ(all.back().phaseHigh[0], static_cast<float>(0.3 + 96 * 0.01));
  EXPECT_TRUE(std::isnan(all.back().phaseLow[1]));
}

TEST(HistoryStore, AnUnlockOrDisconnectionWithinOneIntervalIsNotLost) {
  struct Case {
    const char* name;
    void (*drop)(Store&);
    void (*back)(Store&);
    bool (*flag)(const Sample&);
  };
  const Case cases[] = {
      {"lock", [](Store& s) { s.NoteLock(false); }, [](Store& s) { s.NoteLock(true); },
       [](const Sample& x) { return x.locked(); }},
      {"connection", [](Store& s) { s.NoteConnected(false); },
       [](Store& s) {
         s.NoteConnected(true);
         s.NoteLock(true);
       },
       [](const Sample& x) { return x.connected(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    store.NoteConnected(true);
    store.NoteLock(true);
    store.Poll(0);
    c.drop(store);
    store.Poll(5.2);  // due: kept
    c.back(store);
    store.Poll(5.7);  // within the interval: waits
    store.Poll(6.3);
    const auto all = store.CopySince(0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(c.flag(all[0]));
    EXPECT_FALSE(c.flag(all[1]));
    EXPECT_TRUE(c.flag(all[2]));
    EXPECT_DOUBLE_EQ(all[2].time, 6.3);

    // A blip between two polls still shows, though the state is back when the poll comes.
    store.NoteLock(false);
    store.NoteLock(true);
    store.Poll(7.4);
    const auto more = store.CopySince(3);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_FALSE(more[0].locked());
    EXPECT_TRUE(more[0].connected());
  }
}

TEST(HistoryStore, MarkersOfOneIntervalAreMergedAndAlwaysKept) {
  Store store;
  store.NoteFrequency(10.0);
  store.Poll(0);
  const history::Marker marks[] = {history::kBringUp, history::kConfigLoad, history::kRemoteChange};
  for (int i = 0; i < 3; ++i) {
    store.NoteMarker(marks[i]);
    store.Poll(0.3 * (i + 1));
  }
  store.Poll(1.0);
  auto all = store.CopySince(0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].markers, history::kBringUp | history::kConfigLoad | history::kRemoteChange);
  // The same state with a marker is a new sample; without one it is not.
  store.NoteMarker(history::kConfigLoad);
  store.Poll(5);
  store.Poll(10);
  all = store.CopySince(0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].markers, history::kConfigLoad);
}

TEST(HistoryStore, MemoryAndTimeStayBoundedWhateverTheRate) {
  // A one-minute window on a 1 s grid, fed a change every millisecond for ten minutes.
  Store store(60.0, 1.0);
  store.NoteConnected(true);
  const std::size_t bytes = store.RingBytes();
  EXPECT_EQ(bytes, store.Capacity() * sizeof(Sample));
  for (int i = 0; i < 600000; ++i) {
    store.NoteTemperature(20 + (i % 7));
    if (i % 500 == 0) store.Poll(i * 0.001);
  }
  store.Poll(600.0);
  EXPECT_LE(store.Count(), store.Capacity());
  EXPECT_EQ(store.RingBytes(), bytes);
  const auto all = store.CopySince(0);
  ASSERT_FALSE(all.empty());
  EXPECT_GE(all.front().time, 600.0 - 60.0);
  EXPECT_GE(all.size(), 59u);
  // Sequence numbers keep counting across the ring's wrap: only newer samples come back.
  std::uint64_t last = 0;
  store.CopySince(0, &last);
  store.NoteTemperature(99);
  store.Poll(601.5);
  const auto fresh = store.CopySince(last);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_FLOAT_EQ(fresh[0].temperature, 99);
  EXPECT_EQ(store.CopyLast(3).size(), 3u);
  EXPECT_FLOAT_EQ(store.CopyLast(3).back().temperature, 99);
}

TEST(HistoryCsv, LinesHoldEveryColumnWithEmptyFieldsForUnknownValuesInAnyLocale) {
  // A decimal-comma locale where the machine has one; the text must not change.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  Sample s;
  s.time = 3661.5;
  s.state = history::kConnected | history::kLockKnown | history::kLocked;
  s.frequencyGhz = 12.25;
  s.amplitude[1] = 2.9f;
  s.phase[0] = 1.5f;
  s.phaseLow[0] = 1.25f;
  s.phaseHigh[0] = 1.75f;
  s.markers = history::kBringUp | history::kRemoteChange;
  const std::string line = history::CsvLine(s, 0);
  Sample unknown;
  unknown.time = 1;
  const std::string bare = history::CsvLine(unknown, 1.0e9);
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) std::cout << "(no de_DE locale here: checked in the C locale)\n";
  EXPECT_EQ(line,
            "3661.500,1970-01-01T01:01:01.500Z,1,1,,12.250000000,,2.9000,1.5000,,1.2500,1.7500,,,"
            "bring-up;remote\n");
  EXPECT_EQ(bare, "1.000,2001-09-09T01:46:41.000Z,0,,,,,,,,,,,,\n");
  const auto header = Lines(history::CsvHeader());
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(std::count(header[0].begin(), header[0].end(), ','),
            std::count(line.begin(), line.end(), ','));
}

class HistoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "/tmp/prbs_history_XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    history::SetCsvWriteHook(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// Every line of a history file is the header or a whole row: each has the header's fields and
// ends with its line break; the header comes first and only once.
void ExpectWholeRows(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.rfind(history::CsvHeader(), 0), 0u);
  const auto header = history::CsvHeader();
  const auto fields = std::count(header.begin(), header.end(), ',');
  const auto lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), fields);
    if (i > 0) {
      EXPECT_NE(lines[i] + "\n", header);
      char* end = nullptr;
      std::strtod(lines[i].c_str(), &end);
      EXPECT_EQ(*end, ',') << "a time first";
    }
  }
}

// A disk that fills up part way through a row: the first write call takes `allowed` bytes,
// every later one fails.
std::size_t allowed = 0;
int calls = 0;
ssize_t FullDisk(int fd, const void* data, std::size_t size) {
  if (calls++ == 0 && allowed > 0) return write(fd, data, std::min(size, allowed));
  errno = ENOSPC;
  return -1;
}

// The row cut at every kind of place, then space returns and the file is opened again (as
// SIGUSR1 does): no cut row stays, the next row starts on its own line, nothing is glued.
TEST_F(HistoryFile, AFullDiskLeavesNoCutRowAndRowsGoOnAfterTheReopen) {
  Sample probe;
  probe.time = 10;
  probe.frequencyGhz = 2;
  const std::size_t row = history::CsvLine(probe, 0).size();
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, row / 2, row - 1}) {
    SCOPED_TRACE(cut);
    const auto path = dir_ / ("history" + std::to_string(cut) + ".csv");
    Store store;
    std::string why;
    ASSERT_TRUE(store.OpenCsv(path.string(), 0, &why)) << why;
    store.NoteTemperature(31.25);
    for (int i = 0; i < 3; ++i) {
      store.NoteFrequency(1.0 + i);
      store.Poll(i);
    }
    const std::string before = ReadFile(path);
    allowed = cut;
    calls = 0;
    history::SetCsvWriteHook(FullDisk);
    store.NoteFrequency(9.0);
    store.Poll(10);
    store.NoteFrequency(9.5);
    store.Poll(11);  // the file's recording has ended: kept in memory only
    EXPECT_EQ(ReadFile(path), before) << "the cut row was taken back";

    history::SetCsvWriteHook(nullptr);
    ASSERT_TRUE(store.OpenCsv(path.string(), 0, &why)) << why;
    for (int i = 0; i < 3; ++i) {
      store.NoteFrequency(20.0 + i);
      store.Poll(20 + i);
    }
    const std::string after = ReadFile(path);
    ExpectWholeRows(after);
    EXPECT_EQ(Lines(after).size(), 7u);  // header, three rows before, three after
    EXPECT_NE(after.find(",22.000000000,"), std::string::npos);
    EXPECT_EQ(store.Count(), 8u);
  }
}

// A file found ending without its line break when it is opened (the program was killed while
// it wrote, a cut that failed): a cut row is cut off; anything longer than a row is left and
// the next row begins on a new line.
TEST_F(HistoryFile, AFileEndingInACutRowIsCutBackWhenOpened) {
  Sample s;
  s.time = 5;
  s.frequencyGhz = 3;
  const std::string whole = history::CsvHeader() + history::CsvLine(s, 0);
  const std::string cutRow = history::CsvLine(s, 0).substr(0, 20);
  const std::string longRun(5000, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::string kept;  // what stays in front of the new rows
  };
  const Case cases[] = {
      {"CutRow", whole + cutRow, whole},
      {"CutHeader", history::CsvHeader().substr(0, 30), history::CsvHeader()},
      {"WholeRows", whole, whole},
      {"LongRunWithoutABreak", whole + longRun, whole + longRun + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / (std::string(c.name) + ".csv");
    WriteFile(path, c.text);
    Store store;
    std::string why;
    ASSERT_TRUE(store.OpenCsv(path.string(), 0, &why)) << why;
    store.NoteFrequency(7.0);
    store.Poll(30);
    const std::string after = ReadFile(path);
    ASSERT_EQ(after.rfind(c.kept, 0), 0u) << after;
    const std::string added = after.substr(c.kept.size());
    EXPECT_EQ(Lines(added).size(), 1u) << added;
    EXPECT_NE(added.find(",7.000000000,"), std::string::npos) << added;
    if (c.text != whole + longRun) ExpectWholeRows(after);
  }
}

TEST_F(HistoryFile, KeptSamplesAreAppendedAndTheFileRotatesAtItsLimit) {
  const auto path = dir_ / "history.csv";
  {
    Store store;
    std::string why;
    ASSERT_TRUE(store.OpenCsv(path.string(), 1000, &why)) << why;
    for (int i = 0; i < 5; ++i) {
      store.NoteFrequency(1.0 + i);
      store.Poll(i * 2.0);
    }
  }
  auto lines = Lines(ReadFile(path));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0] + "\n", history::CsvHeader());
  EXPECT_NE(lines[5].find(",5.000000000,"), std::string::npos) << lines[5];
  // An existing file is appended to, without a second header; at the limit it becomes .1.
  Store store;
  std::string why;
  ASSERT_TRUE(store.OpenCsv(path.string(), 1000, &why)) << why;
  for (int i = 0; i < 40; ++i) {
    store.NoteFrequency(1.0 + i);
    store.Poll(100 + i * 2.0);
  }
  const std::string rotated = ReadFile(dir_ / "history.csv.1");
  const std::string now = ReadFile(path);
  EXPECT_EQ(Lines(rotated)[0] + "\n", history::CsvHeader());
  EXPECT_EQ(std::count(rotated.begin(), rotated.end(), '\n') > 6, true);
  EXPECT_EQ(now.rfind(history::CsvHeader(), 0), 0u);
  EXPECT_LE(rotated.size(), 1000u);
  EXPECT_LE(now.size(), 1000u);
  // Nothing lost across the rotation: every line of the second run is in one of the files.
  const auto last = store.CopyLast(1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_NE(now.find(history::CsvLine(last[0], store.WallOffset())), std::string::npos);
}

TEST_F(HistoryFile, APipeAFolderOrAnUnwritablePlaceIsRefusedWithoutBlocking) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string cases[] = {fifo.string(), dir_.string(), (dir_ / "no/such/file").string()};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    Store store;
    std::string why;
    EXPECT_FALSE(store.OpenCsv(path, 0, &why));
    EXPECT_FALSE(why.empty());
    store.NoteFrequency(1.0);  // recording goes on in memory
    store.Poll(0);
    EXPECT_EQ(store.Count(), 1u);
  }
}

}  // namespace
