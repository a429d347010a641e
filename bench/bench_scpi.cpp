// The remote-control port. Commands per second through the command tree (a query, and a DAC
// setting that reaches the simulated bus); a frequency change made remotely against the same
// change made on the panel, with the virtual clock so the mandated waits (the pattern reset's
// 0.1 s) cost nothing and the difference is what the remote path adds; and one whole round
// trip of a frequency change with *OPC? over a loopback TCP connection.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpSocket>

#include "remote/commands.h"
#include "remote/server.h"
#include "bench_board.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"

namespace {

void BM_ScpiQuery(benchmark::State& state) {
  BenchBoard b;
  if (!b.ok()) return state.SkipWithError("no simulated board");
  scpi::Session s;
  for (auto _ : state) benchmark::DoNotOptimize(scpi::ExecuteLine(s, "SOUR:FREQ:CW?"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScpiQuery);

void BM_ScpiDacSetting(benchmark::State& state) {
  BenchBoard b;
  if (!b.ok()) return state.SkipWithError("no simulated board");
  scpi::Session s;
  int i = 0;
  for (auto _ : state) {
    scpi::ExecuteLine(s, (++i & 1) ? "DATA:AMPL 2.5" : "DATA:AMPL 2.6");
    if ((i & 1023) == 0) b.ClearLogs();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScpiDacSetting);

// The two ways to change the frequency, alternating between two values.
void FrequencyChange(benchmark::State& state, bool remote) {
  BenchBoard b;
  if (!b.ok()) return state.SkipWithError("no simulated board");
  scpi::Session s;
  ResetDelayedSeconds();
  int i = 0;
  for (auto _ : state) {
    const bool odd = (++i & 1) != 0;
    if (remote) {
      scpi::ExecuteLine(s, odd ? "FREQ 5.5 GHZ" : "FREQ 6.5 GHZ");
    } else {
      OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, odd ? 5.5 : 6.5, true);
    }
    if ((i & 255) == 0) b.ClearLogs();
  }
  state.counters["mandated_wait_s"] =
      benchmark::Counter(DelayedSeconds() / static_cast<double>(state.iterations()));
}
void BM_FrequencyChangeOnThePanel(benchmark::State& state) {
  FrequencyChange(state, false);
}
void BM_FrequencyChangeRemote(benchmark::State& state) {
  FrequencyChange(state, true);
}
BENCHMARK(BM_FrequencyChangeOnThePanel);
BENCHMARK(BM_FrequencyChangeRemote);

// A client and the server in one event loop: what a script waits for beyond the change itself.
void BM_FrequencyChangeOverTcp(benchmark::State& state) {
  BenchBoard b;
  if (!b.ok()) return state.SkipWithError("no simulated board");
  scpi::Server server;
  QString error;
  if (!server.Listen(scpi::IpAddress(), 0, &error)) {
    return state.SkipWithError(error.toStdString().c_str());
  }
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, server.Port());
  if (!client.waitForConnected(5000)) return state.SkipWithError("cannot connect");
  int i = 0;
  for (auto _ : state) {
    client.write((++i & 1) ? "FREQ 5.5 GHZ;*OPC?\n" : "FREQ 6.5 GHZ;*OPC?\n");
    while (!client.canReadLine()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      client.waitForReadyRead(0);
    }
    benchmark::DoNotOptimize(client.readLine());
    if ((i & 255) == 0) b.ClearLogs();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrequencyChangeOverTcp)->UseRealTime();

}  // namespace
