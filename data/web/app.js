// The instrument's page: identification and status from /api/status and its event stream,
// the history plots from /api/history, commands through /api/scpi (the same command path as a
// SCPI client). Everything comes from the instrument itself.
'use strict';

const $ = (id) => document.getElementById(id);
const state = { status: null, seq: 0, wallOffset: 0, fetching: false, samples: [],
  serverNow: 0, localAt: 0 };

// The instrument's program time now: the last history answer's, run on by this page's clock.
function programNow() {
  return state.serverNow + (performance.now() - state.localAt) / 1000;
}
const SPAN_MAX = 86400;

function text(id, value, cls) {
  const el = $(id);
  el.textContent = value;
  if (cls !== undefined) el.className = 'value ' + cls;
}

function volts(v) {
  return v === null || v === undefined ? '–' : Number(v).toFixed(3) + ' V';
}

function onOff(on) {
  return on ? 'on' : 'off';
}

function render(s) {
  state.status = s;
  text('id-model', s.model);
  text('id-serial', s.serial);
  text('id-manufacturer', s.manufacturer);
  text('id-model-text', s.model);
  text('id-serial-text', s.serial);
  text('id-firmware', s.firmware);
  text('id-host', s.host);
  text('id-board', s.connected ? 'connected' : 'not connected');
  text('id-workdir', s.workdir);
  const body = document.querySelector('#interfaces tbody');
  body.replaceChildren(...s.interfaces.map((i) => {
    const tr = document.createElement('tr');
    for (const v of [i.name, i.address, String(i.port), i.visa || '–']) {
      const td = document.createElement('td');
      td.textContent = v;
      tr.appendChild(td);
    }
    return tr;
  }));
  if (!s.connected) {
    text('st-lock', 'no board', 'bad');
  } else if (s.locked === null) {
    text('st-lock', 'not read', '');
  } else {
    text('st-lock', s.locked ? 'locked' : 'unlocked', s.locked ? 'ok' : 'bad');
  }
  text('st-temp', s.temperature_c === null ? 'not read' : s.temperature_c.toFixed(1) + ' °C');
  text('st-freq', s.frequency_ghz + ' GHz');
  text('st-pattern', s.pattern || '–');
  text('st-amp', volts(s.amplitude_v[0]));
  text('st-amp2', volts(s.amplitude_v[1]));
  text('st-phase', volts(s.phase_v[0]));
  text('st-phase2', volts(s.phase_v[1]));
  text('st-outputs', s.outputs_on ? 'on' : 'muted', s.outputs_on ? 'ok' : 'bad');
  text('st-clock', s.clock_source);
  text('st-drift', s.drift_running ? 'running' : 'stopped');
  text('st-sweep', s.sweep_running ? 'running' : 'stopped');
  $('st-error').textContent = s.last_error || 'none';
  $('st-error').className = s.last_error ? 'bad' : '';
  for (const [id, on] of [['t-outputs', s.outputs_on], ['t-drift', s.drift_running],
    ['t-sweep', s.sweep_running]]) {
    $(id).classList.toggle('on', on);
    $(id).dataset.on = on ? '1' : '0';
  }
  // A field the operator is editing, or has edited and not sent yet, keeps what was typed:
  // the live state must not replace it between the typing and the click on its button.
  const fill = (id, v) => {
    if (document.activeElement !== $(id) && !edited.has(id)) $(id).value = v;
  };
  fill('c-freq', s.frequency_ghz);
  fill('c-amp1', s.amplitude_v[0]);
  fill('c-amp2', s.amplitude_v[1]);
  fill('c-phase1', s.phase_v[0]);
  fill('c-phase2', s.phase_v[1]);
  if (document.activeElement !== $('c-pattern') && !edited.has('c-pattern') && s.pattern) {
    $('c-pattern').value = s.pattern;
  }
  if (s.history_seq > state.seq) fetchHistory();
}

// ---- history --------------------------------------------------------------------------------

async function fetchHistory() {
  if (state.fetching) return;
  state.fetching = true;
  try {
    for (;;) {
      const r = await fetch('/api/history?since=' + state.seq);
      if (!r.ok) break;
      const h = await r.json();
      state.wallOffset = h.wall_offset;
      state.serverNow = h.now;
      state.localAt = performance.now();
      for (const row of h.samples) state.samples.push(row);
      state.seq = h.seq;
      if (!h.more) break;
    }
    const newest = state.samples.length ? state.samples[state.samples.length - 1][0] : 0;
    let drop = 0;
    while (drop < state.samples.length && state.samples[drop][0] < newest - SPAN_MAX) drop++;
    if (drop) state.samples.splice(0, drop);
    draw();
  } catch (e) {
    // The stream's reconnection brings the page back; nothing to add here.
  } finally {
    state.fetching = false;
  }
}

const charts = {};

function clock(seconds) {
  const d = new Date((seconds + state.wallOffset) * 1000);
  return d.toISOString().substring(11, 19);
}

function makeChart(id, title, datasets, yOptions, decimate = true) {
  return new Chart($(id), {
    type: 'line',
    data: { datasets },
    options: {
      animation: false,
      parsing: false,
      normalized: true,
      maintainAspectRatio: false,
      spanGaps: false,
      elements: { point: { radius: 0 }, line: { borderWidth: 1.5 } },
      scales: {
        x: { type: 'linear', ticks: { callback: (v) => clock(v), maxTicksLimit: 8 } },
        y: yOptions || {},
      },
      plugins: {
        title: { display: true, text: title, align: 'start' },
        legend: { position: 'right', labels: { boxWidth: 12 } },
        decimation: { enabled: decimate, algorithm: 'min-max' },
        tooltip: { enabled: false },
      },
    },
  });
}

function line(label, color, extra) {
  return Object.assign({ label, data: [], borderColor: color, backgroundColor: color }, extra || {});
}

function setupCharts() {
  charts.state = makeChart('plot-state', 'Lock and board', [
    line('unlocked', '#c62828', { stepped: true, fill: 'origin', backgroundColor: '#ef9a9a' }),
    line('locked', '#1b8a3a', { stepped: true, fill: 'origin', backgroundColor: 'rgba(27,138,58,0.35)' }),
    line('connected', '#1e63c9', { stepped: true }),
    line('not connected', '#9e9e9e', { stepped: true }),
  // Bands, not curves: min-max decimation would drop the gaps that end them.
  ], { min: 0, max: 1.1, ticks: { display: false } }, false);
  const marker = (label, style, color) => line(label, color, {
    type: 'scatter', pointStyle: style, pointRadius: 6, showLine: false });
  charts.freq = makeChart('plot-freq', 'Frequency (GHz)', [
    line('frequency', '#6a1b9a', { stepped: true }),
    marker('bring-up', 'triangle', '#ef6c00'),
    marker('config load', 'rect', '#00838f'),
    marker('remote', 'circle', '#ad1457'),
  ]);
  charts.temp = makeChart('plot-temp', 'Synthesizer temperature (°C)', [line('temperature', '#d84315')]);
  charts.amp = makeChart('plot-amp', 'Amplitudes (V)', [
    line('amplitude', '#1565c0', { stepped: true }),
    line('amplitude delayed', '#2e7d32', { stepped: true }),
  ]);
  charts.phase = makeChart('plot-phase', 'Phases (V), with the drift\'s swing', [
    line('phase min', 'rgba(21,101,192,0.3)', { borderWidth: 0 }),
    line('phase max', 'rgba(21,101,192,0.3)', { borderWidth: 0, fill: '-1' }),
    line('phase', '#1565c0'),
    line('delayed min', 'rgba(46,125,50,0.3)', { borderWidth: 0 }),
    line('delayed max', 'rgba(46,125,50,0.3)', { borderWidth: 0, fill: '-1' }),
    line('phase delayed', '#2e7d32'),
  ]);
}

function draw() {
  if (!charts.state || !$('live').checked) return;
  const span = Number($('span').value);
  const rows = state.samples;
  const newest = Math.max(programNow(), rows.length ? rows[rows.length - 1][0] : 0);
  const from = newest - span;
  let i = 0;
  while (i < rows.length && rows[i][0] < from) i++;
  const shown = rows.slice(i);
  // A value holds until the next sample; the last one up to now.
  const series = (col) => {
    const out = shown.map((r) => ({ x: r[0], y: r[col] }));
    if (shown.length) out.push({ x: newest, y: shown[shown.length - 1][col] });
    return out;
  };
  // A state holds from its sample to the next one: each run of samples where it holds is
  // drawn as a band to the start of the sample that ends it (or to the newest).
  const stateOf = (test, y) => {
    const out = [];
    let runStart = null;
    for (let k = 0; k < shown.length; k++) {
      if (!test(shown[k][1])) continue;
      if (runStart === null) runStart = shown[k][0];
      if (k + 1 >= shown.length || !test(shown[k + 1][1])) {
        const end = k + 1 < shown.length ? shown[k + 1][0] : newest;
        out.push({ x: runStart, y }, { x: end, y }, { x: end, y: null });
        runStart = null;
      }
    }
    return out;
  };
  charts.state.data.datasets[0].data = stateOf((s) => (s & 1) && (s & 2) && !(s & 4), 1);
  charts.state.data.datasets[1].data = stateOf((s) => (s & 1) && (s & 2) && (s & 4), 1);
  charts.state.data.datasets[2].data = stateOf((s) => s & 1, 0.5);
  charts.state.data.datasets[3].data = stateOf((s) => !(s & 1), 0.5);
  charts.freq.data.datasets[0].data = series(4);
  const marks = (bit) => shown.filter((r) => r[2] & bit).map((r) => ({ x: r[0], y: r[4] }));
  charts.freq.data.datasets[1].data = marks(1);
  charts.freq.data.datasets[2].data = marks(2);
  charts.freq.data.datasets[3].data = marks(4);
  charts.temp.data.datasets[0].data = series(3);
  charts.amp.data.datasets[0].data = series(5);
  charts.amp.data.datasets[1].data = series(6);
  const ph = charts.phase.data.datasets;
  ph[0].data = series(9);
  ph[1].data = series(10);
  ph[2].data = series(7);
  ph[3].data = series(11);
  ph[4].data = series(12);
  ph[5].data = series(8);
  for (const c of Object.values(charts)) {
    c.options.scales.x.min = from;
    c.options.scales.x.max = newest;
    c.update('none');
  }
  $('hist-count').textContent = shown.length + ' samples shown, ' + rows.length + ' held';
}

// ---- commands -------------------------------------------------------------------------------

function log(textLine, cls) {
  const con = $('console');
  const div = document.createElement('div');
  div.textContent = textLine;
  if (cls) div.className = cls;
  con.appendChild(div);
  while (con.childNodes.length > 200) con.removeChild(con.firstChild);
  con.scrollTop = con.scrollHeight;
}

async function send(commands) {
  log('> ' + commands);
  let r;
  try {
    r = await fetch('/api/scpi', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ commands }),
    });
  } catch (e) {
    log('the instrument cannot be reached', 'err');
    return;
  }
  const reply = await r.json().catch(() => ({ error: 'HTTP ' + r.status }));
  if (!r.ok) {
    log('refused (' + r.status + '): ' + (reply.error || ''), 'err');
    return;
  }
  for (const a of reply.answers) if (a !== '') log(a);
  for (const e of reply.errors) log(e, 'err');
}

// The front panel's fields changed by the operator and not sent yet.
const edited = new Set();
const fieldOf = {
  freq: 'c-freq', amp1: 'c-amp1', amp2: 'c-amp2', phase1: 'c-phase1', phase2: 'c-phase2',
  pattern: 'c-pattern',
};

function setupControls() {
  const commandOf = {
    freq: () => 'FREQ ' + $('c-freq').value + ' GHZ',
    amp1: () => 'DATA1:AMPL ' + $('c-amp1').value,
    amp2: () => 'DATA2:AMPL ' + $('c-amp2').value,
    phase1: () => 'DATA1:PHAS ' + $('c-phase1').value,
    phase2: () => 'DATA2:PHAS ' + $('c-phase2').value,
    pattern: () => 'PATT ' + $('c-pattern').value,
  };
  for (const id of ['c-freq', 'c-amp1', 'c-amp2', 'c-phase1', 'c-phase2', 'c-pattern']) {
    $(id).addEventListener('input', () => edited.add(id));
    $(id).addEventListener('change', () => edited.add(id));
  }
  for (const b of document.querySelectorAll('[data-send]')) {
    b.addEventListener('click', () => {
      const line = commandOf[b.dataset.send]();
      edited.delete(fieldOf[b.dataset.send]);  // sent: the live state may show it again
      send(line);
    });
  }
  for (const b of document.querySelectorAll('[data-toggle]')) {
    b.addEventListener('click', () => send(b.dataset.toggle + ' ' + (b.dataset.on === '1' ? 'OFF' : 'ON')));
  }
  $('console-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    const lineText = $('console-line').value.trim();
    if (lineText) send(lineText);
    $('console-line').value = '';
  });
  $('span').addEventListener('change', draw);
  $('live').addEventListener('change', draw);
}

function connect() {
  const events = new EventSource('/api/events');
  events.addEventListener('status', (ev) => {
    $('link').textContent = 'live';
    $('link').className = 'badge live';
    render(JSON.parse(ev.data));
  });
  events.onerror = () => {
    $('link').textContent = 'reconnecting…';
    $('link').className = 'badge lost';
  };
}

window.addEventListener('DOMContentLoaded', () => {
  setupCharts();
  setupControls();
  connect();
  setInterval(draw, 1000);
});
