// The generic handlers of the command tree: a node names a panel control and these turn its
// commands into the operator actions the window's widgets use. A setting is refused (and
// nothing changes) when its value is out of the control's range, or when the control is dimmed
// or hidden on the panel, where an operator could not change it either.
#include <algorithm>
#include <cmath>
#include <string>

#include "board/apply.h"
#include "board/outputs_off.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/typed_ctrl.h"
#include "panel/uir.h"
#include "panel/uir_types.h"
#include "remote/tree.h"

namespace scpi {
namespace {

// A synthesizer setting of the main panel is taken while the outputs are off and written when
// they come on, although the panel dims it.
bool Deferred(const Node& n, int ctrl) {
  return n.panel == PANELMAIN && IsSynthesizerSetting(ctrl);
}

int Attr(int panel, int ctrl, int attribute) {
  int v = 0;
  GetCtrlAttribute(panel, ctrl, attribute, &v);
  return v;
}

std::string UpperCopy(std::string s) {
  for (char& ch : s) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return s;
}

// The control a numeric header names by its suffix (DATA1, DATA2).
int ControlOf(Call& c, int* ctrl) {
  const Node& n = c.node;
  const int suffix = c.suffixes.empty() ? 1 : c.suffixes[0];
  if (suffix == 1) {
    *ctrl = n.ctrl;
  } else if (suffix == 2 && n.ctrl2 != 0) {
    *ctrl = n.ctrl2;
  } else {
    return kHeaderSuffixOutOfRange;
  }
  return 0;
}

NumericSpec SpecOf(const Node& n, int ctrl) {
  double lo = 0, hi = 0;
  GetCtrlAttribute(PanelHandleOf(n.panel), ctrl, ATTR_MIN_VALUE, &lo);
  GetCtrlAttribute(PanelHandleOf(n.panel), ctrl, ATTR_MAX_VALUE, &hi);
  NumericSpec spec;
  spec.unit = n.unit;
  spec.integer = n.integer;
  spec.min = lo * n.perUnit;
  spec.max = std::isfinite(hi) && hi < 1e300 ? hi * n.perUnit : n.maxIfNone;
  return spec;
}

// A value as the control's entry box takes it: rounded to the digits the control shows. The
// board follows what was entered there, so a remote value with more digits (10.0001 GHz at
// 1 MHz resolution) would otherwise be read back as set while the board runs at another.
double AsEntered(int panel, int ctrl, double value, bool integer) {
  int precision = -1;
  if (integer || GetCtrlAttribute(panel, ctrl, ATTR_PRECISION, &precision) < 0 || precision < 0) {
    return value;
  }
  const double scale = std::pow(10.0, precision);
  const double rounded = std::round(value * scale) / scale;
  return std::isfinite(rounded) ? rounded : value;
}

bool IsDefault(const std::string& word) {
  return word == "DEF" || word == "DEFAULT";
}

// The value a control starts with (and *RST gives it), as a remote value.
int DefaultOf(Call& c, int ctrl, double* value) {
  const Node& n = c.node;
  const int resource = n.panel;
  for (int i = 0; i < kNumCtrlDefs; ++i) {
    const CtrlDef& d = kCtrlDefs[i];
    if (d.panelResource == resource && d.id == ctrl) {
      *value = n.integer ? std::round(d.dflt * n.perUnit) : d.dflt * n.perUnit;
      return 0;
    }
  }
  c.detail = "no default";
  return kIllegalParameterValue;
}

int SelectRing(Call& c, int panel, int ctrl, int index) {
  if (int err = CheckOperable(c, panel, ctrl)) return err;
  OperatorSelectIndex(panel, ctrl, index);
  return 0;
}

// A character parameter naming one of the node's choices.
int ChoiceParam(Call& c, const Choice** found) {
  if (int err = OneParam(c)) return err;
  const Param& p = c.cmd.params[0];
  if (p.kind != Param::Kind::Character) return kDataTypeError;
  for (const Choice& ch : c.node.choices) {
    if (p.text == UpperCopy(ch.name) || (ch.shortName != nullptr && p.text == ch.shortName)) {
      *found = &ch;
      return 0;
    }
  }
  c.detail = p.text;
  return kIllegalParameterValue;
}

}  // namespace

int OneParam(Call& c) {
  if (c.cmd.params.empty()) return kMissingParameter;
  if (c.cmd.params.size() > 1) return kParameterNotAllowed;
  return 0;
}

int NoParam(Call& c) {
  return c.cmd.params.empty() ? 0 : kParameterNotAllowed;
}

int CheckOperable(Call& c, int panel, int ctrl) {
  if (Attr(panel, ctrl, ATTR_DIMMED) != 0 || Attr(panel, ctrl, ATTR_VISIBLE) == 0) {
    c.detail = "the control is dimmed or hidden on the panel";
    return kSettingsConflict;
  }
  return 0;
}

int IntVal(int panel, int ctrl) {
  int v = 0;
  GetCtrlVal(panel, ctrl, &v);
  return v;
}

double DoubleVal(int panel, int ctrl) {
  double v = 0;
  GetCtrlVal(panel, ctrl, &v);
  return v;
}

int SetToggle(Call& c, int panel, int ctrl, bool on) {
  if ((IntVal(panel, ctrl) != 0) == on) return 0;
  if (int err = CheckOperable(c, panel, ctrl)) return err;
  OperatorClick(panel, ctrl);
  return 0;
}

// ---- numbers ----------------------------------------------------------------------------------

int SetNumber(Call& c) {
  const Node& n = c.node;
  int ctrl = 0;
  if (int err = ControlOf(c, &ctrl)) return err;
  if (int err = OneParam(c)) return err;
  const NumericSpec spec = SpecOf(n, ctrl);
  const Param& p = c.cmd.params[0];
  double v = 0;
  if (p.kind == Param::Kind::Character && IsDefault(p.text)) {
    if (int err = DefaultOf(c, ctrl, &v)) return err;
  } else if (p.kind == Param::Kind::Character && (p.text == "UP" || p.text == "DOWN")) {
    // By the step in force, as the entry's arrows step; a step beyond the range is refused.
    if (n.stepCtrl == 0) return kDataTypeError;
    const double step = DoubleVal(PanelHandleOf(n.panel), n.stepCtrl) * n.perUnit;
    v = DoubleVal(PanelHandleOf(n.panel), ctrl) * n.perUnit + (p.text == "UP" ? step : -step);
    const double tolerance = 1e-12 * std::max(std::fabs(spec.min), std::fabs(spec.max));
    if (v < spec.min - tolerance || v > spec.max + tolerance) return kDataOutOfRange;
    v = std::clamp(v, spec.min, spec.max);
  } else if (int err = ToNumber(p, spec, &v)) {
    return err;
  }
  const double value = AsEntered(PanelHandleOf(n.panel), ctrl, v / n.perUnit, n.integer);
  if (Deferred(n, ctrl) && OutputsOff()) {
    TakeWhileOutputsOff(ctrl, value);
    return 0;
  }
  if (n.whileOff != WhileOff::Run || !OutputsOff()) {
    if (int err = CheckOperable(c, PanelHandleOf(n.panel), ctrl)) return err;
  }
  OperatorSetValue(PanelHandleOf(n.panel), ctrl, value, true);
  return 0;
}

int QueryNumber(Call& c) {
  const Node& n = c.node;
  int ctrl = 0;
  if (int err = ControlOf(c, &ctrl)) return err;
  const NumericSpec spec = SpecOf(n, ctrl);
  double v = DoubleVal(PanelHandleOf(n.panel), ctrl) * n.perUnit;
  if (c.cmd.params.size() > 1) return kParameterNotAllowed;
  if (c.cmd.params.size() == 1) {
    const Param& p = c.cmd.params[0];
    if (p.kind != Param::Kind::Character) return kDataTypeError;
    if (p.text == "MIN" || p.text == "MINIMUM") {
      v = spec.min;
    } else if (p.text == "MAX" || p.text == "MAXIMUM") {
      v = spec.max;
    } else if (IsDefault(p.text)) {
      if (int err = DefaultOf(c, ctrl, &v)) return err;
    } else {
      return kInvalidCharacterData;
    }
  }
  if (n.integer) v = std::round(v);
  c.response = FormatNumber(v, n.digits);
  return 0;
}

// ---- on/off -----------------------------------------------------------------------------------

int SetOnOff(Call& c) {
  if (int err = OneParam(c)) return err;
  bool on = false;
  if (int err = ToBool(c.cmd.params[0], &on)) return err;
  if (Deferred(c.node, c.node.ctrl) && OutputsOff()) {
    TakeWhileOutputsOff(c.node.ctrl, on != c.node.inverted ? 1 : 0);
    return 0;
  }
  return SetToggle(c, PanelHandleOf(c.node.panel), c.node.ctrl, on != c.node.inverted);
}

int QueryOnOff(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response =
      ((IntVal(PanelHandleOf(c.node.panel), c.node.ctrl) != 0) != c.node.inverted) ? "1" : "0";
  return 0;
}

int SetToggleChoice(Call& c) {
  const Choice* ch = nullptr;
  if (int err = ChoiceParam(c, &ch)) {
    // Character data that names no choice is what the standard calls invalid.
    return err == kIllegalParameterValue ? kInvalidCharacterData : err;
  }
  return SetToggle(c, PanelHandleOf(c.node.panel), c.node.ctrl, ch->value != 0);
}

int QueryToggleChoice(Call& c) {
  if (int err = NoParam(c)) return err;
  const int value = IntVal(PanelHandleOf(c.node.panel), c.node.ctrl) != 0 ? 1 : 0;
  for (const Choice& ch : c.node.choices) {
    if (ch.value == value) {
      c.response = ch.shortName != nullptr ? ch.shortName : UpperCopy(ch.name);
      return 0;
    }
  }
  return kExecutionError;
}

// ---- rings ------------------------------------------------------------------------------------

// The names follow the board (a D board shows its own patterns), so a name is taken only while
// the panel shows it.
int SetRingChoice(Call& c) {
  const Choice* ch = nullptr;
  if (int err = ChoiceParam(c, &ch)) return err;
  const int panel = PanelHandleOf(c.node.panel);
  int count = 0;
  GetNumListItems(panel, c.node.ctrl, &count);
  std::string label;
  if (ch->value < count) GetLabelFromIndex(panel, c.node.ctrl, ch->value, &label);
  if (UpperCopy(label) != UpperCopy(ch->name)) {
    c.detail = UpperCopy(ch->name) + " is not offered by this board";
    return kIllegalParameterValue;
  }
  return SelectRing(c, panel, c.node.ctrl, ch->value);
}

int QueryRingChoice(Call& c) {
  if (int err = NoParam(c)) return err;
  int index = 0;
  std::string label;
  GetCtrlIndex(PanelHandleOf(c.node.panel), c.node.ctrl, &index);
  GetLabelFromIndex(PanelHandleOf(c.node.panel), c.node.ctrl, index, &label);
  c.response = UpperCopy(label);
  return 0;
}

int SetNumberRing(Call& c) {
  const Node& n = c.node;
  if (int err = OneParam(c)) return err;
  const NumericSpec spec{n.unit, n.lo, n.hi, false};
  double v = 0;
  if (int err = ToNumber(c.cmd.params[0], spec, &v)) return err;
  int count = 0;
  GetNumListItems(PanelHandleOf(n.panel), n.ctrl, &count);
  for (int i = 0; i < count; ++i) {
    int item = 0;
    GetValueFromIndex(PanelHandleOf(n.panel), n.ctrl, i, &item);
    if (std::fabs(n.toRemote(item) - v) <= 1e-9 * std::fabs(v)) {
      if (Deferred(n, n.ctrl) && OutputsOff()) {
        TakeWhileOutputsOff(n.ctrl, item);
        return 0;
      }
      return SelectRing(c, PanelHandleOf(n.panel), n.ctrl, i);
    }
  }
  c.detail = FormatNumber(v);
  return kIllegalParameterValue;
}

int QueryNumberRing(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = FormatNumber(c.node.toRemote(IntVal(PanelHandleOf(c.node.panel), c.node.ctrl)));
  return 0;
}

}  // namespace scpi
