/*
 * Draws the recorded samples as a stack of charts over one shared time axis and exports them as
 * CSV or PNG. A one-second timer pulls new samples from the recorder into the window's own
 * time-ordered copy, and Redraw turns the visible part of it into line, band and marker points for
 * every chart. Wheel and drag on any plot go back to the window as Zoom and Pan, which change the
 * shared span and right edge and redraw everything. Samples carry program time in seconds, while
 * the axes use wall-clock milliseconds. The functions at the end manage a single window that is
 * created on demand and only where a QApplication exists.
 */
#include "ui/qt/history_window.h"

#include <QApplication>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "history/recorder.h"

namespace {

using history::Sample;

// Both limits are in seconds. SetSpan and Zoom clamp to them, and kMaxSpan also decides how much
// history the window's copy keeps.
constexpr double kMinSpan = 60.0;
constexpr double kMaxSpan = 24 * 3600.0;
constexpr int kLegendWidth = 120;  // pixels, the same for every chart
constexpr int kBuckets = 1200;     // points per line at most: min and max of each bucket

// One plot: a chart view that turns the wheel into a zoom of the time span around the cursor
// and a drag into a scroll, both handed to the window so that every plot moves together.
class PlotView : public QChartView {
 public:
  using Zoom = std::function<void(double atMs, double factor)>;
  using Pan = std::function<void(double byMs)>;
  PlotView(QChart* chart, Zoom zoom, Pan pan)
      : QChartView(chart), zoom_(std::move(zoom)), pan_(std::move(pan)) {
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
  }

 protected:
  // One wheel notch is 120 units of angleDelta. A notch up gives the factor 1.25^-1 = 0.8, so an
  // hour becomes 48 minutes; finer wheels give fractions of a step.
  void wheelEvent(QWheelEvent* e) override {
    const double steps = e->angleDelta().y() / 120.0;
    // A purely sideways wheel movement has no y part and must not cause a redraw.
    if (steps == 0) return;
    // The x value comes from the time axis, so it is in milliseconds since the epoch; Zoom
    // converts it back to program time.
    const QPointF at = chart()->mapToValue(e->position());
    zoom_(at.x(), std::pow(1.25, -steps));
    e->accept();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      dragFrom_ = e->position().x();
      dragging_ = true;
    }
    e->accept();
  }
  // Each move hands on only the distance since the previous one, because dragFrom_ is advanced
  // every time. Dragging 100 pixels to the right on a plot 1000 pixels wide with an hour's span
  // pans by -360000 ms, so the view moves six minutes into the past.
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_) return;
    const double width = chart()->plotArea().width();
    const double dx = e->position().x() - dragFrom_;
    dragFrom_ = e->position().x();
    if (width > 0) {
      const auto* axis = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
      if (axis) {
        const double spanMs =
            static_cast<double>(axis->max().toMSecsSinceEpoch() - axis->min().toMSecsSinceEpoch());
        pan_(-dx / width * spanMs);
      }
    }
    e->accept();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    dragging_ = false;
    e->accept();
  }

 private:
  Zoom zoom_;
  Pan pan_;
  double dragFrom_ = 0;
  bool dragging_ = false;
};

// The value of one quantity in a sample (NaN when not known).
using Field = std::function<double(const Sample&)>;

class HistoryWidget : public QWidget {
 public:
  HistoryWidget() {
    setWindowTitle("History");
    resize(1000, 860);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    bar->addWidget(new QLabel("Span"));
    spanBox_ = new QComboBox();
    // The seconds travel as each entry's item data, which the change handler reads back, so the
    // texts can change freely.
    for (const auto& [text, seconds] :
         {std::pair{"1 min", 60.0}, std::pair{"5 min", 300.0}, std::pair{"15 min", 900.0},
          std::pair{"1 h", 3600.0}, std::pair{"6 h", 21600.0}, std::pair{"24 h", 86400.0}}) {
      spanBox_->addItem(text, seconds);
    }
    // Entry 3 is one hour and has to agree with the initial value of span_. This and the Live
    // button's initial state are set before the signals are connected, so no redraw runs while the
    // charts do not exist yet.
    spanBox_->setCurrentIndex(3);
    bar->addWidget(spanBox_);
    live_ = new QPushButton("Live");
    live_->setCheckable(true);
    live_->setChecked(true);
    live_->setToolTip("Follow the newest samples (scrolling back leaves this)");
    bar->addWidget(live_);
    bar->addStretch();
    auto* hint = new QLabel("Wheel: zoom   Drag: scroll");
    hint->setEnabled(false);
    bar->addWidget(hint);
    auto* csv = new QPushButton("Export CSV...");
    auto* png = new QPushButton("Export PNG...");
    bar->addWidget(csv);
    bar->addWidget(png);
    layout->addLayout(bar);

    // The plots have a container of their own so that SavePng can grab them without the button
    // bar.
    plots_ = new QWidget();
    auto* plotLayout = new QVBoxLayout(plots_);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->setSpacing(0);
    BuildStatusChart(plotLayout);
    AddValueChart(plotLayout, "Synthesizer temperature", "°C",
                  {{"temperature", [](const Sample& s) { return s.temperature; }}});
    AddValueChart(plotLayout, "Output frequency", "GHz",
                  {{"frequency", [](const Sample& s) { return s.frequencyGhz; }}});
    AddValueChart(plotLayout, "Data amplitudes", "V",
                  {{"data", [](const Sample& s) { return s.amplitude[0]; }},
                   {"delayed", [](const Sample& s) { return s.amplitude[1]; }}});
    Plot* phase = AddValueChart(plotLayout, "Phase shifts (band: swing within each second)", "V",
                                {{"data", [](const Sample& s) { return s.phase[0]; }},
                                 {"delayed", [](const Sample& s) { return s.phase[1]; }}});
    // The bands come after the chart's lines because AddBand takes its colour from the line it
    // belongs to.
    AddBand(
        phase, 0, [](const Sample& s) { return s.phaseLow[0]; },
        [](const Sample& s) { return s.phaseHigh[0]; });
    AddBand(
        phase, 1, [](const Sample& s) { return s.phaseLow[1]; },
        [](const Sample& s) { return s.phaseHigh[1]; });
    // On a screen lower than the plots need (a large scale factor) they scroll rather than
    // squeeze their legends and labels.
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(plots_);
    layout->addWidget(scroll, 1);

    connect(spanBox_, &QComboBox::currentIndexChanged, this,
            [this] { SetSpan(spanBox_->currentData().toDouble()); });
    connect(live_, &QPushButton::toggled, this, [this](bool on) {
      if (on) Redraw();
    });
    connect(csv, &QPushButton::clicked, this, [this] { ExportCsvDialog(); });
    connect(png, &QPushButton::clicked, this, [this] { ExportPngDialog(); });
    timer_ = new QTimer(this);
    // A hidden window does not poll. Nothing is lost by that: seq_ stays where it was, and the
    // next Refresh asks for everything after it.
    connect(timer_, &QTimer::timeout, this, [this] {
      if (isVisible()) Refresh();
    });
    timer_->start(1000);
  }

  void Refresh() {
    history::Store& store = history::Recorder();
    std::uint64_t last = 0;
    const std::vector<Sample> fresh = store.CopySince(seq_, &last);
    if (last < seq_) samples_.clear();  // the history was cleared
    seq_ = last;
    // Read again at every refresh, as Ms adds it to each program time to place the sample on the
    // wall clock.
    wallOffset_ = store.WallOffset();
    samples_.insert(samples_.end(), fresh.begin(), fresh.end());
    // The window's copy is bounded as the store is.
    while (!samples_.empty() && samples_.front().time < samples_.back().time - kMaxSpan) {
      // The loop stops at the newest sample at the latest, since that one is never older than
      // itself.
      samples_.pop_front();
    }
    Redraw();
  }

  // Only the width changes: the right edge stays at the newest sample when live, or at end_
  // otherwise. The span box is not updated from here.
  void SetSpan(double seconds) {
    span_ = std::clamp(seconds, kMinSpan, kMaxSpan);
    Redraw();
  }

  // Refreshes first so that the picture includes samples newer than the last timer tick. The grab
  // covers the whole plot container, including what is scrolled out of sight. Returns false when
  // the image cannot be written.
  bool SavePng(const QString& path) {
    Refresh();
    if (!isVisible()) layout()->activate();  // never shown: its plots have no size yet
    return plots_->grab().save(path, "PNG");
  }

 private:
  struct Line {
    QLineSeries* series;
    Field field;
  };
  struct Band {
    QAreaSeries* area;
    Field low, high;
  };
  // The pointers do not own anything: the chart belongs to its view, and the axes and series
  // belong to the chart.
  struct Plot {
    QChart* chart = nullptr;
    QDateTimeAxis* time = nullptr;
    QValueAxis* values = nullptr;
    std::vector<Line> lines;
    std::vector<Band> bands;
  };

  // The time axis is already on the chart when it is handed back through the second parameter, but
  // each series still has to be attached to it after being added.
  QChart* NewChart(const QString& title, QDateTimeAxis** time) {
    auto* chart = new QChart();
    chart->setTitle(title);
    chart->setMargins(QMargins(4, 0, 4, 0));
    chart->legend()->setAlignment(Qt::AlignRight);
    // Every chart's legend is as wide, so that the time axes of the charts stacked below one
    // another line up: the same moment sits at the same x in every plot.
    chart->legend()->setMinimumWidth(kLegendWidth);
    chart->legend()->setMaximumWidth(kLegendWidth);
    *time = new QDateTimeAxis();
    chart->addAxis(*time, Qt::AlignBottom);
    return chart;
  }

  // The stretch sets the plot's share of the height: the status chart asks for 3, the value charts
  // for 2 each. The callbacks hold this, which is fine as the views are children of the window.
  QChartView* AddView(QVBoxLayout* layout, QChart* chart, int stretch) {
    auto* view = new PlotView(
        chart, [this](double at, double f) { Zoom(at, f); }, [this](double by) { Pan(by); });
    view->setMinimumHeight(80);
    layout->addWidget(view, stretch);
    return view;
  }

  Plot* AddValueChart(QVBoxLayout* layout, const QString& title, const QString& unit,
                      std::vector<std::pair<QString, Field>> fields) {
    auto plot = std::make_unique<Plot>();
    plot->chart = NewChart(title, &plot->time);
    plot->values = new QValueAxis();
    plot->values->setTitleText(unit);
    plot->chart->addAxis(plot->values, Qt::AlignLeft);
    for (auto& [name, field] : fields) {
      auto* series = new QLineSeries();
      series->setName(name);
      plot->chart->addSeries(series);
      // A series can be attached to an axis only once it is in the chart, so addSeries has to come
      // first.
      series->attachAxis(plot->time);
      series->attachAxis(plot->values);
      plot->lines.push_back({series, std::move(field)});
    }
    AddView(layout, plot->chart, 2);
    valuePlots_.push_back(std::move(plot));
    // The plot lives on the heap, so this pointer stays good when valuePlots_ grows.
    return valuePlots_.back().get();
  }

  // Shades the area between two quantities in the colour of an existing line. The line must
  // already be in the chart, because the chart's theme gives it its colour there; lineIndex is not
  // checked.
  void AddBand(Plot* plot, int lineIndex, Field low, Field high) {
    auto* upper = new QLineSeries();
    auto* lower = new QLineSeries();
    auto* area = new QAreaSeries(upper, lower);
    QColor colour = plot->lines[static_cast<std::size_t>(lineIndex)].series->color();
    colour.setAlpha(60);
    area->setBrush(colour);
    area->setPen(Qt::NoPen);
    plot->chart->addSeries(area);
    area->attachAxis(plot->time);
    area->attachAxis(plot->values);
    // The band shares its line's legend entry, so its own marker is hidden.
    plot->chart->legend()->markers(area).value(0)->setVisible(false);
    plot->bands.push_back({area, std::move(low), std::move(high)});
  }

  // Lock and connection as coloured bands, markers above them.
  void BuildStatusChart(QVBoxLayout* layout) {
    status_.chart = NewChart("Lock, board and events", &status_.time);
    auto* rows = new QCategoryAxis();
    // Each row is one unit high: lock from 0 to 1, board from 1 to 2, events from 2 to 3. A band
    // fills 0.7 of its row, starting at its base.
    rows->setRange(0, 3);
    rows->append("lock", 1);
    rows->append("board", 2);
    rows->append("events", 3);
    rows->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    rows->setGridLineVisible(false);
    status_.chart->addAxis(rows, Qt::AlignLeft);
    // The order must match the conditions in DrawStatus, which are looked up by the same index.
    // The two bands of a pair share a base because they are never both on for one sample.
    const struct {
      const char* name;
      QColor colour;
      double base;
    } bands[] = {{"locked", QColor(60, 170, 80), 0.15},
                 {"unlocked", QColor(220, 50, 40), 0.15},
                 {"connected", QColor(70, 120, 200), 1.15},
                 {"disconnected", QColor(150, 150, 150), 1.15}};
    for (const auto& b : bands) {
      auto* upper = new QLineSeries();
      auto* lower = new QLineSeries();
      auto* area = new QAreaSeries(upper, lower);
      area->setName(b.name);
      area->setBrush(b.colour);
      area->setPen(Qt::NoPen);
      status_.chart->addSeries(area);
      area->attachAxis(status_.time);
      area->attachAxis(rows);
      statusBands_.push_back(area);
      bandBase_.push_back(b.base);
    }
    // The order must match the marker bits in DrawStatus; the index also sets the marker's height
    // within the events row.
    const struct {
      const char* name;
      QColor colour;
      QScatterSeries::MarkerShape shape;
    } markers[] = {{"bring-up", QColor(30, 30, 30), QScatterSeries::MarkerShapeTriangle},
                   {"config load", QColor(230, 140, 0), QScatterSeries::MarkerShapeRectangle},
                   {"remote", QColor(150, 60, 190), QScatterSeries::MarkerShapeCircle},
                   {"list step", QColor(20, 140, 120), QScatterSeries::MarkerShapeStar}};
    for (const auto& m : markers) {
      auto* s = new QScatterSeries();
      s->setName(m.name);
      s->setColor(m.colour);
      s->setBorderColor(m.colour);
      s->setMarkerShape(m.shape);
      s->setMarkerSize(9);
      status_.chart->addSeries(s);
      s->attachAxis(status_.time);
      s->attachAxis(rows);
      markerSeries_.push_back(s);
    }
    // Its legend names every band and marker: the plot is never made lower than the legend
    // with the chart's title and margins.
    QChartView* view = AddView(layout, status_.chart, 3);
    // (Its markers are made only once the chart is laid out: counted by the named series.)
    int entries = 0;
    for (QAbstractSeries* series : status_.chart->series()) entries += !series->name().isEmpty();
    const QFontMetrics legendFont(status_.chart->legend()->font());
    const QFontMetrics titleFont(status_.chart->titleFont());
    // Replaces the general minimum that AddView set. With eight entries and both fonts 16 pixels
    // high this gives 8 * 22 + 16 + 48 = 240 pixels.
    view->setMinimumHeight(entries * (legendFont.height() + 6) + titleFont.height() + 48);
  }

  double NewestTime() const { return samples_.empty() ? 0 : samples_.back().time; }

  // Zooms around a moment given in wall-clock milliseconds. With the newest sample at 7200 s, a
  // span of 3600 s and the cursor at 5400 s, a factor of 0.8 gives a span of 2880 s and a right
  // edge of 5400 + 1800 * 0.8 = 6840 s. The cursor stays in the middle, and live mode ends because
  // the edge is now behind the newest sample.
  void Zoom(double atMs, double factor) {
    const double end = live_->isChecked() ? NewestTime() : end_;
    const double at = atMs / 1000 - wallOffset_;
    // The clamped span, not the raw factor, moves the edge below. At either limit the ratio is
    // therefore 1 and further wheel steps leave the view in place.
    const double span = std::clamp(span_ * factor, kMinSpan, kMaxSpan);
    // The time under the cursor stays where it is.
    const double newEnd = at + (end - at) * span / span_;
    span_ = span;
    if (newEnd < NewestTime()) live_->setChecked(false);
    end_ = std::min(newEnd, NewestTime());
    Redraw();
  }

  // Positive values move towards newer samples. The right edge stops at the newest one, so
  // dragging that way in live mode changes nothing and keeps it live.
  void Pan(double byMs) {
    const double end = live_->isChecked() ? NewestTime() : end_;
    end_ = std::min(end + byMs / 1000, NewestTime());
    if (end_ < NewestTime()) live_->setChecked(false);
    Redraw();
  }

  // The samples shown: those in [from, to], with the one before from (its value holds at from).
  std::pair<std::size_t, std::size_t> Visible(double from, double to) const {
    // Returns a half-open index range and relies on samples_ being in time order. With samples at
    // 10, 20 and 30 s, a view from 15 to 25 s gives indices 0 to 2, that is the samples at 10 and
    // 20 s.
    auto first = std::lower_bound(samples_.begin(), samples_.end(), from,
                                  [](const Sample& s, double t) { return s.time < t; });
    if (first != samples_.begin()) --first;
    auto last = std::upper_bound(samples_.begin(), samples_.end(), to,
                                 [](double t, const Sample& s) { return t < s.time; });
    return {static_cast<std::size_t>(first - samples_.begin()),
            static_cast<std::size_t>(last - samples_.begin())};
  }

  double Ms(double t) const { return (t + wallOffset_) * 1000; }

  // A quantity as steps: each value holds until the next sample. Past kBuckets samples each
  // bucket of time gives its lowest and highest value instead, so a drift's swing stays visible.
  QList<QPointF> Steps(const Field& field, std::size_t first, std::size_t last, double from,
                       double to) const {
    QList<QPointF> points;
    const std::size_t n = last - first;
    if (n <= kBuckets) {
      double previous = std::numeric_limits<double>::quiet_NaN();
      for (std::size_t i = first; i < last; ++i) {
        const double v = field(samples_[i]);
        // The sample from before the view is drawn at the left edge instead of outside it.
        const double t = Ms(std::max(samples_[i].time, from));
        // Ending the old value at the moment the new one starts makes a vertical step. Values 1 at
        // 10 s and 2 at 20 s, seen up to 25 s, give (10, 1), (20, 1), (20, 2), (25, 2). An unknown
        // value ends the step before it and adds no point of its own.
        if (!std::isnan(previous)) points.append({t, previous});
        if (!std::isnan(v)) points.append({t, v});
        previous = v;
      }
      // The last value is held to the right edge, but not beyond the newest sample, as nothing is
      // known after that.
      if (!std::isnan(previous)) points.append({Ms(std::min(to, NewestTime())), previous});
      return points;
    }
    // A 24-hour view has buckets of 72 s, a one-hour view of 3 s. The index i runs on from bucket
    // to bucket, so each sample is read at most once.
    const double width = (to - from) / kBuckets;
    std::size_t i = first;
    for (int b = 0; b < kBuckets && i < last; ++b) {
      const double end = from + (b + 1) * width;
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (; i < last && samples_[i].time < end; ++i) {
        const double v = field(samples_[i]);
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      // Still infinite means that the bucket held no known value, so it adds no points.
      if (lo > hi) continue;
      // The low is placed at the bucket's start and the high at its middle, whichever came first,
      // which keeps x increasing along the line.
      points.append({Ms(end - width), lo});
      points.append({Ms(end - width / 2), hi});
    }
    return points;
  }

  // As many value ticks as the plot's height gives their labels room for (a short window, a
  // large scale factor): two to five.
  static int TicksFor(const QChart* chart) {
    // Allows 24 pixels per gap, so a plot area of 80 pixels gets 80 / 24 + 1 = 4 ticks. A chart
    // not laid out yet has no height and takes the maximum.
    const double height = chart->plotArea().height();
    if (height <= 0) return 5;
    return std::clamp(static_cast<int>(height / 24) + 1, 2, 5);
  }

  static void FitValues(QValueAxis* axis, const std::vector<QList<QPointF>>& lists, int maxTicks) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& list : lists) {
      for (const QPointF& p : list) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
      }
    }
    // No points at all: a plain range from 0 to 1 instead of the infinite limits.
    if (lo > hi) {
      axis->setRange(0, 1);
      axis->setTickCount(std::min(maxTicks, 3));
      axis->setLabelFormat("%.1f");
      return;
    }
    // A tenth of the swing on each side, but at least 1 % of the top value and 0.001. A constant
    // quantity thus still gets a range above zero, which log10 below needs.
    const double pad = std::max((hi - lo) * 0.1, std::max(std::fabs(hi) * 0.01, 1e-3));
    // Round ticks (2.6, 2.7, ... rather than 2.569, 2.659, ...), at most maxTicks of them: a
    // plot is a few lines high, and more labels than fit would be elided.
    const int gaps = std::max(1, maxTicks - 1);
    const double raw = (hi - lo + 2 * pad) / gaps;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude, from = lo - pad, to = hi + pad;
    // Values from 2.6 to 2.9 with five ticks have a pad of 0.03 and a raw step of 0.09, so the
    // magnitude is 0.01. A step of 0.1 would need five gaps from 2.5 to 3.0; 0.2 needs three from
    // 2.4 to 3.0 and is taken. The factor 20 is there because rounding both ends outwards can cost
    // an extra gap.
    for (double nice : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0}) {
      step = nice * magnitude;
      from = std::floor((lo - pad) / step) * step;
      to = std::ceil((hi + pad) / step) * step;
      if (std::lround((to - from) / step) <= gaps) break;
    }
    // Moves the magnitude to the step's own decade, so that the fraction tested below is that of
    // its leading digits.
    if (step >= 10 * magnitude) magnitude *= 10;
    axis->setRange(from, to);
    axis->setTickCount(static_cast<int>(std::lround((to - from) / step)) + 1);
    // Just enough decimals to tell ticks apart: a step of 0.2 needs one; 0.025 needs two for its
    // decade and a third because 2.5 has a fraction. The 1e-9 keeps a step such as 0.1 from
    // falling into the decade below through rounding.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)) +
                                         (std::fmod(step / magnitude, 1.0) > 0.01 ? 1 : 0));
    axis->setLabelFormat(QString("%.%1f").arg(decimals));
  }

  void Redraw() {
    const double end = live_->isChecked() ? NewestTime() : end_;
    const double from = end - span_;
    // The range is found once and shared, so all charts show the same samples.
    const auto [first, last] = Visible(from, end);
    const QString format = span_ <= 3600 ? "HH:mm:ss" : "dd MMM HH:mm";
    for (QDateTimeAxis* axis : AllTimeAxes()) {
      axis->setFormat(format);
      axis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Ms(from))),
                     QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Ms(end))));
    }
    for (auto& plot : valuePlots_) {
      std::vector<QList<QPointF>> lists;
      for (Line& line : plot->lines) {
        lists.push_back(Steps(line.field, first, last, from, end));
        line.series->replace(lists.back());
      }
      for (Band& band : plot->bands) {
        band.area->lowerSeries()->replace(Steps(band.low, first, last, from, end));
        band.area->upperSeries()->replace(Steps(band.high, first, last, from, end));
      }
      FitValues(plot->values, lists, TicksFor(plot->chart));
    }
    DrawStatus(first, last, from, end);
  }

  void DrawStatus(std::size_t first, std::size_t last, double from, double to) {
    // When the lock state is not known, both lock conditions are false and neither band shows.
    const std::function<bool(const Sample&)> on[] = {
        [](const Sample& s) { return s.lockKnown() && s.locked(); },
        [](const Sample& s) { return s.lockKnown() && !s.locked(); },
        [](const Sample& s) { return s.connected(); },
        [](const Sample& s) { return !s.connected(); }};
    for (std::size_t b = 0; b < statusBands_.size(); ++b) {
      const double base = bandBase_[b];
      // A band that is off is drawn at its base, where upper and lower edge meet and the area has
      // no height.
      const Field height = [&on, b, base](const Sample& s) { return on[b](s) ? base + 0.7 : base; };
      QList<QPointF> upper = Steps(height, first, last, from, to);
      // Before the first sample the band is empty: the area starts flat at the left edge.
      if (upper.isEmpty() || upper.front().x() > Ms(from)) {
        const double x = upper.isEmpty() ? Ms(to) : upper.front().x();
        // The later prepend ends up in front, so the left edge comes first. With no samples in
        // view the two points make a flat line across the whole plot.
        upper.prepend({x, base});
        upper.prepend({Ms(from), base});
      }
      statusBands_[b]->upperSeries()->replace(upper);
      statusBands_[b]->lowerSeries()->replace(QList<QPointF>{{Ms(from), base}, {Ms(to), base}});
    }
    const std::uint8_t bits[] = {history::kBringUp, history::kConfigLoad, history::kRemoteChange,
                                 history::kListStep};
    for (std::size_t m = 0; m < markerSeries_.size(); ++m) {
      QList<QPointF> points;
      for (std::size_t i = first; i < last; ++i) {
        // The range may start with a sample from before the view, whose value matters to the steps
        // but whose marker must not be drawn.
        if ((samples_[i].markers & bits[m]) && samples_[i].time >= from) {
          // The four kinds sit at 2.2, 2.4, 2.6 and 2.8, so a sample with several markers shows
          // them one above the other.
          points.append({Ms(samples_[i].time), 2.2 + 0.2 * static_cast<double>(m)});
        }
      }
      markerSeries_[m]->replace(points);
    }
  }

  std::vector<QDateTimeAxis*> AllTimeAxes() {
    std::vector<QDateTimeAxis*> axes{status_.time};
    for (auto& plot : valuePlots_) axes.push_back(plot->time);
    return axes;
  }

  void ExportCsvDialog() {
    const QString path =
        QFileDialog::getSaveFileName(this, "Export the history as CSV", "", "CSV files (*.csv)");
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty()) return;
    std::string why;
    if (!history::ExportCsv(history::Recorder(), path.toStdString(), &why)) {
      QMessageBox::warning(this, "Error", "History not exported: " + QString::fromStdString(why));
    }
  }

  void ExportPngDialog() {
    const QString path = QFileDialog::getSaveFileName(this, "Export the history plots as PNG", "",
                                                      "PNG images (*.png)");
    if (path.isEmpty()) return;
    if (!SavePng(path)) QMessageBox::warning(this, "Error", "History plots not saved to " + path);
  }

  QComboBox* spanBox_ = nullptr;
  QPushButton* live_ = nullptr;
  QWidget* plots_ = nullptr;
  QTimer* timer_ = nullptr;
  Plot status_;
  std::vector<QAreaSeries*> statusBands_;
  std::vector<double> bandBase_;
  std::vector<QScatterSeries*> markerSeries_;
  std::vector<std::unique_ptr<Plot>> valuePlots_;
  std::deque<Sample> samples_;
  std::uint64_t seq_ = 0;
  double wallOffset_ = 0;
  double span_ = 3600;
  double end_ = 0;  // program time at the right edge when not live
};

// Becomes null by itself when the widget is destroyed, so the functions below can test it at any
// time.
QPointer<HistoryWidget> gWindow;

// Widgets need a QApplication; with a plain QCoreApplication, or none, the cast gives null and no
// window is created.
bool HaveDisplay() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

HistoryWidget* Window() {
  if (!gWindow && HaveDisplay()) gWindow = new HistoryWidget();
  return gWindow;
}

}  // namespace

void ShowHistoryWindow() {
  HistoryWidget* w = Window();
  if (!w) return;
  // True whenever the window is hidden, not just the first time; a window already on screen keeps
  // the place and size the user gave it.
  const bool first = !w->isVisible();
  w->Refresh();
  w->show();
  // Opened on a screen smaller than its size (a large scale factor): made to fit its screen's
  // available area, frame included, and moved onto it.
  if (QScreen* screen = w->screen(); first && screen) {
    const QRect room = screen->availableGeometry();
    const QSize frame = w->frameGeometry().size() - w->size();
    // The frame is subtracted because size() excludes it. In a room of 1280 x 720 with a frame of
    // 2 x 30, a window of 1000 x 860 becomes 1000 x 690.
    const QSize fit = w->size().boundedTo(room.size() - frame);
    if (fit != w->size()) w->resize(fit);
    const QRect at = w->frameGeometry();
    // QRect's right() is left + width - 1, hence the + 1. The max keeps the upper limit from
    // falling below the lower one when the window is larger than the room, as std::clamp requires;
    // the top left corner then stays visible.
    w->move(
        std::clamp(at.left(), room.left(), std::max(room.left(), room.right() - at.width() + 1)),
        std::clamp(at.top(), room.top(), std::max(room.top(), room.bottom() - at.height() + 1)));
  }
  w->raise();
  w->activateWindow();
}

// Creates the window if needed but does not show it. The reason is written only on failure, and
// why must not be null.
bool SaveHistoryPng(const std::string& path, std::string* why) {
  HistoryWidget* w = Window();
  if (!w) {
    *why = "no plots without a display";
    return false;
  }
  if (!w->SavePng(QString::fromStdString(path))) {
    *why = "the image could not be written";
    return false;
  }
  return true;
}

QWidget* HistoryWindow() {
  return gWindow;
}

void RefreshHistoryWindow() {
  if (gWindow) gWindow->Refresh();
}

// Has no effect without a window; one created later starts with an hour.
void SetHistorySpan(double seconds) {
  if (gWindow) gWindow->SetSpan(seconds);
}

// Deleting without a window does nothing. Afterwards the pointer is null, and the next call of
// Window builds a new one that copies the history afresh.
void DiscardHistoryWindow() {
  delete gWindow;
}
