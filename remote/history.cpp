// The instrument's history over the remote port: STATus:HISTory? [N] answers the newest N kept
// samples (1 without N) as CSV text, header line first, in a definite-length block
// (#<digits><length><text>): the text has line breaks of its own, and the block tells a client
// how much to read whatever its end-of-message character.
#include <string>

#include "history/recorder.h"
#include "remote/tree.h"

namespace scpi {

int QueryHistory(Call& c) {
  double count = 1;
  if (c.cmd.params.size() > 1) return kParameterNotAllowed;
  if (c.cmd.params.size() == 1) {
    const history::Store& store = history::Recorder();
    NumericSpec spec{"", 1, static_cast<double>(store.Capacity()), true};
    if (int err = ToNumber(c.cmd.params[0], spec, &count)) return err;
  }
  const history::Store& store = history::Recorder();
  const std::string text =
      history::CsvText(store.CopyLast(static_cast<std::size_t>(count)), store.WallOffset());
  const std::string length = std::to_string(text.size());
  c.response = "#" + std::to_string(length.size()) + length + text;
  return 0;
}

}  // namespace scpi
