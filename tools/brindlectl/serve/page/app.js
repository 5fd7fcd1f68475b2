// The page of `brindlectl serve`. Everything on it is built from what the server says
// about each item (family, control, range, choices, forms): no item is known here.
'use strict';

const $ = (sel, root = document) => root.querySelector(sel);
const el = (tag, attrs = {}, ...children) => {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (v !== undefined && v !== null && v !== false) e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
};

async function api(path, options = {}) {
  const res = await fetch(path, { credentials: 'same-origin', ...options });
  let body = null;
  try { body = await res.json(); } catch (e) { body = { error: res.statusText }; }
  if (!res.ok) { const err = new Error(body.error || res.statusText); err.status = res.status; err.body = body; throw err; }
  return body;
}

// ---- Settings ---------------------------------------------------------------------

const rows = new Map();  // item id -> { row, item }

function marks(item) {
  const out = [];
  if (item.marks.read_only) out.push(el('span', { class: 'badge', title: 'read-only', text: 'ro' }));
  if (item.marks.write_only) out.push(el('span', { class: 'badge', title: 'takes a value, gives none back', text: 'wo' }));
  if (item.marks.at_default) out.push(el('span', { class: 'badge', title: 'at its default', text: 'default' }));
  if (item.status_name !== 'OK' && item.status_name !== 'OK|DEFAULT')
    out.push(el('span', { class: 'badge', title: 'status', text: item.status_name }));
  return out;
}

function choiceLabel(c) { return c.label === null ? `(position ${c.position})` : c.label; }

// Each control returns { node, value() } where value() is what a set sends.
const controls = {
  menu(item) {
    const select = el('select', { 'aria-label': item.label || item.id });
    for (const c of item.choices) {
      const o = el('option', { value: String(c.position), text: choiceLabel(c) });
      if (c.position === item.raw) o.selected = true;
      select.append(o);
    }
    return { node: select, value: () => ({ value: Number(select.value) }) };
  },
  slider(item) {
    const r = item.range;
    const current = typeof item.value.json === 'number' ? item.value.json : r.minimum;
    const slider = el('input', { type: 'range', min: r.minimum, max: r.maximum, step: r.step || 1, value: current,
      'aria-label': item.label || item.id });
    const field = el('input', { type: 'number', min: r.minimum, max: r.maximum, step: r.step || 1, value: current });
    slider.addEventListener('input', () => { field.value = slider.value; });
    field.addEventListener('input', () => { slider.value = field.value; });
    const unit = r.unit ? el('span', { class: 'unit', text: r.unit }) : null;
    const hint = el('span', { class: 'muted', text: r.text || '' });
    const node = el('span', { class: 'control' }, slider, field, unit, hint);
    return { node, value: () => ({ value: Number(field.value) }) };
  },
  number(item) {
    const field = el('input', { type: 'number', min: 0, step: 1, value: item.raw, 'aria-label': item.label || item.id });
    return { node: field, value: () => ({ raw: Number(field.value) }) };
  },
  form(item) {
    const node = el('div', { class: 'control' });
    const rowsOfForm = [];
    for (const form of item.forms || []) {
      const fields = form.fields.map((f) => {
        let input;
        if (f.kind === 'menu') {
          input = el('select', { 'aria-label': `${form.label || item.label} ${f.name}`, 'data-field': f.name });
          if (f.value === null) input.append(el('option', { value: '', text: '—' }));
          for (const c of f.choices) input.append(el('option', { value: c, text: c === '' ? '(none)' : c, selected: c === f.value }));
        } else {
          input = el('input', { type: 'number', min: f.minimum, max: f.maximum, step: f.step || 1,
            value: f.value === null ? '' : f.value, placeholder: f.empty || '', 'data-field': f.name });
        }
        return { f, input };
      });
      const text = () => {
        const parts = [];
        for (const { f, input } of fields) {
          let v = input.value;
          if (v === '' && f.empty) v = f.empty;
          if (v === '') continue;
          // A number goes with its unit ("offset=-50mV"), the empty word without.
          if (f.kind === 'number' && f.unit && v !== f.empty) v += f.unit;
          parts.push(form.join === 'pairs' ? `${f.name}=${v}` : v);
        }
        return form.prefix + parts.join(',');
      };
      const line = el('div', { class: 'form-row' }, form.label ? el('span', { class: 'label', text: form.label }) : null);
      for (const { f, input } of fields) {
        line.append(el('label', {}, el('span', { class: 'muted', text: `${f.name} ` }), input,
          f.unit ? el('span', { class: 'unit', text: ` ${f.unit}` }) : null));
      }
      line.append(el('span', { class: 'actions' },
        el('button', { text: 'Apply now', onclick: () => send(item.id, { value: text() }, { apply: true }) }),
        el('button', { text: 'Save for next boot', onclick: () => send(item.id, { value: text() }, { save: true }) })));
      rowsOfForm.push(line);
      node.append(line);
    }
    return { node, value: null };
  },
};

function renderItem(item) {
  const name = el('div', { class: 'name' }, item.label || '(no label)', ...marks(item),
    el('span', { class: 'id', text: item.id }));
  const value = el('div', { class: 'value', 'data-role': 'value', text: item.value.text });
  const row = el('div', { class: 'item', 'data-id': item.id, 'data-family': item.family }, name);
  const kind = controls[item.control];
  if (!kind || item.control === 'readout') {
    row.append(value, el('span'));
  } else {
    const c = kind(item);
    const box = el('div', { class: 'control' }, c.node, el('span', { class: 'muted', text: ' now ' }), value);
    row.append(box);
    if (c.value) {
      row.append(el('div', { class: 'actions' },
        el('button', { text: 'Apply now', class: 'primary', onclick: () => send(item.id, c.value(), { apply: true }) }),
        el('button', { text: 'Save for next boot', onclick: () => send(item.id, c.value(), { save: true }) })));
    } else {
      row.append(el('span'));
    }
  }
  if (item.note) row.append(el('div', { class: 'note muted', text: item.note }));
  return row;
}

function placeItem(item, warning) {
  const old = rows.get(item.id);
  const row = renderItem(item);
  if (warning) row.append(el('div', { class: 'readback', role: 'alert', text: warning }));
  if (old) old.row.replaceWith(row);
  rows.set(item.id, { row, item });
  return row;
}

async function send(id, value, op) {
  const entry = rows.get(id);
  entry.row.querySelectorAll('.error, .readback').forEach((n) => n.remove());
  try {
    const r = await api(`/api/items/${encodeURIComponent(id)}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ ...value, save: !!op.save, apply: !!op.apply }),
    });
    let warning = null;
    if (!r.ok) warning = `The item answered ${r.status_name}; it reads ${r.readback.value.text}.`;
    else if (r.differs) warning = `Reads back ${r.readback.value.text}, not ${r.expected}` +
      (op.save && !op.apply ? ' (saved for the next boot).' : '.');
    placeItem(r.readback, warning);
  } catch (e) {
    entry.row.append(el('div', { class: 'error', role: 'alert', text: e.message }));
  }
}

async function loadCatalogue() {
  const { groups } = await api('/api/catalogue');
  const root = $('#catalogue');
  root.replaceChildren();
  rows.clear();
  for (const g of groups) {
    const section = el('section', { class: 'group', 'data-group': g.number, id: `group-${g.number}` },
      el('h2', { text: g.title }));
    for (const item of g.items) {
      if (item.control === 'none') continue;
      section.append(placeItem(item));
    }
    root.append(section);
  }
}

async function refreshItem(id) {
  try { placeItem(await api(`/api/items/${encodeURIComponent(id)}`)); } catch (e) { /* the next change refreshes */ }
}

// ---- Sensors ----------------------------------------------------------------------

const kKept = 300;
const sensors = new Map();  // id -> { points: [[t, v]], canvas, valueNode, unit }

function drawChart(s) {
  const c = s.canvas;
  const ratio = window.devicePixelRatio || 1;
  const w = c.clientWidth || 300, h = c.clientHeight || 56;
  if (c.width !== Math.round(w * ratio)) { c.width = Math.round(w * ratio); c.height = Math.round(h * ratio); }
  const g = c.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  const pts = s.points.filter((p) => p[1] !== null);
  if (pts.length === 0) return;
  const tEnd = pts[pts.length - 1][0], tStart = tEnd - kKept * 1000;
  let lo = Math.min(...pts.map((p) => p[1])), hi = Math.max(...pts.map((p) => p[1]));
  if (hi - lo < 1e-9) { const pad = Math.max(Math.abs(hi) * 0.02, 0.01); lo -= pad; hi += pad; }
  const pad = 12;
  const x = (t) => ((t - tStart) / (tEnd - tStart)) * (w - 2) + 1;
  const y = (v) => h - pad / 2 - ((v - lo) / (hi - lo)) * (h - pad);
  g.strokeStyle = '#dfe3ea';
  g.lineWidth = 1;
  g.beginPath(); g.moveTo(0, y(lo)); g.lineTo(w, y(lo)); g.moveTo(0, y(hi)); g.lineTo(w, y(hi)); g.stroke();
  g.strokeStyle = '#2f6fde';
  g.lineWidth = 1.5;
  g.beginPath();
  pts.forEach((p, i) => (i ? g.lineTo(x(p[0]), y(p[1])) : g.moveTo(x(p[0]), y(p[1]))));
  g.stroke();
  g.fillStyle = '#6a7383';
  g.font = '10px system-ui, sans-serif';
  const label = (v) => `${Number(v.toPrecision(4))} ${s.unit}`;
  g.fillText(label(hi), 4, 10);
  g.fillText(label(lo), 4, h - 2);
}

function addRound(round) {
  for (const r of round.sensors) {
    const s = sensors.get(r.id);
    if (!s) continue;
    s.points.push([round.t_ms, r.value]);
    if (s.points.length > kKept) s.points.shift();
    s.valueNode.textContent = r.text;
  }
  $('#sensor-time').textContent = `t = ${(round.t_ms / 1000).toFixed(0)} s (virtual)`;
}

async function loadSensors() {
  const { sensors: list, history } = await api('/api/sensors');
  const root = $('#sensor-charts');
  root.replaceChildren();
  sensors.clear();
  for (const s of list) {
    const valueNode = el('span', { class: 'value', text: '…' });
    const canvas = el('canvas', { 'aria-label': `${s.label} over five minutes` });
    root.append(el('div', { class: 'sensor', id: `sensor-${s.id}`, 'data-id': s.id },
      el('span', { text: s.label }), valueNode, canvas));
    sensors.set(s.id, { points: [], canvas, valueNode, unit: s.unit });
  }
  for (const round of history) addRound(round);
  for (const s of sensors.values()) drawChart(s);
}

function listen() {
  const events = new EventSource('/api/events');
  events.addEventListener('open', () => { $('#board-status').textContent = 'live'; });
  events.addEventListener('error', () => { $('#board-status').textContent = 'reconnecting…'; });
  events.addEventListener('sensors', (e) => {
    addRound(JSON.parse(e.data));
    for (const s of sensors.values()) drawChart(s);
  });
  events.addEventListener('changed', (e) => {
    const change = JSON.parse(e.data);
    if (change.what === 'item' && change.item) {
      const mine = rows.get(change.id);
      // Keep a warning this tab shows for its own set.
      if (!mine || !mine.row.querySelector('.readback')) placeItem(change.item);
    } else if (change.what === 'firmware') {
      loadFirmware();
    } else {
      loadCatalogue();
    }
  });
}

// ---- Firmware ---------------------------------------------------------------------

let capsuleReady = false;

function showCheck(capsule) {
  const box = $('#check');
  if (!capsule) { box.hidden = true; return; }
  const c = capsule.check;
  box.hidden = false;
  box.className = `verdict ${c.ok ? 'ok' : 'refused'}`;
  box.textContent = `${c.ok ? 'Check passed: the capsule can be written' : 'Check refused'} (${c.result_name}). ` +
    `The module says: "${c.message}"` + (c.ok ? ` ${c.blocks} blocks to visit.` : '');
  capsuleReady = true;
  $('#update-start').disabled = false;
}

async function loadFirmware() {
  const u = await api('/api/update');
  const table = $('#identity');
  table.replaceChildren();
  const facts = [
    ['Board', u.identity.ZEPH_mb], ['Model', u.identity.ZEPH_Model_String],
    ['Version', `${u.identity.ZEPH_major_version}.${u.identity.ZEPH_minor_version}`], ['Date', u.identity.ZEPH_date],
    ['Module', `software version ${u.identity.software_version}`],
    ['Policy', `caller 0x${u.policy.caller_id.toString(16).padStart(4, '0')}, check before update` +
      (u.policy.backup_before_update ? ', backup first' : '')],
  ];
  for (const [k, v] of facts) table.append(el('tr', {}, el('td', { text: k }), el('td', { text: v })));
  showCheck(u.capsule);
  if (u.job && !u.job.running && u.job.outcome) showOutcome(u.job);
}

async function uploadCapsule(file) {
  const box = $('#check');
  box.hidden = false;
  box.className = 'verdict';
  box.textContent = `Uploading ${file.name} (${file.size} bytes)…`;
  $('#update-words').hidden = true;
  try {
    showCheck(await api('/api/capsule', { method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: file }));
  } catch (e) {
    box.className = 'verdict refused';
    box.textContent = e.message;
  }
}

function showOutcome(o) {
  const words = $('#update-words');
  words.hidden = false;
  words.className = `words ${o.outcome}`;
  words.textContent = o.words;
  words.dataset.outcome = o.outcome;
  $('#backup').hidden = !o.backup;
  $('#backup-name').textContent = o.backup || '';
}

async function startUpdate() {
  const bar = $('#update-progress');
  $('#update-start').disabled = true;
  $('#update-words').hidden = true;
  try {
    const { job } = await api('/api/update', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    bar.hidden = false;
    bar.value = 0;
    const events = new EventSource(`/api/update/events?job=${job}`);
    events.addEventListener('progress', (e) => {
      const p = JSON.parse(e.data);
      bar.max = p.total;
      bar.value = p.done;
      $('#update-count').textContent = `${p.done} / ${p.total} blocks`;
    });
    events.addEventListener('outcome', (e) => {
      events.close();
      showOutcome(JSON.parse(e.data));
      $('#update-start').disabled = !capsuleReady;
    });
  } catch (e) {
    showOutcome({ outcome: 'refused', words: e.message });
    $('#update-start').disabled = !capsuleReady;
  }
}

function setUpFirmware() {
  const drop = $('#drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer.files.length) uploadCapsule(e.dataTransfer.files[0]);
  });
  $('#capsule-file').addEventListener('change', (e) => { if (e.target.files.length) uploadCapsule(e.target.files[0]); });
  $('#update-start').addEventListener('click', startUpdate);
}

// ---- Profile ----------------------------------------------------------------------

function setUpProfile() {
  $('#profile-export').addEventListener('click', async (e) => {
    e.preventDefault();
    const profile = await api('/api/profile');
    const a = el('a', { href: URL.createObjectURL(new Blob([JSON.stringify(profile, null, 2)], { type: 'application/json' })),
      download: 'settings.json' });
    a.click();
    $('#profile-report').textContent = `Exported ${profile.items.length} items.`;
  });
  $('#profile-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    const apply = $('#profile-apply').checked ? '?apply=1' : '';
    try {
      const r = await api(`/api/profile${apply}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: await file.text() });
      $('#profile-report').textContent = `${r.result}: ${(r.changed || []).length} changed, ${r.unchanged} already as in the file.`;
    } catch (err) {
      $('#profile-report').textContent = err.message;
    }
  });
}

async function start() {
  setUpFirmware();
  setUpProfile();
  try {
    await Promise.all([loadCatalogue(), loadSensors(), loadFirmware()]);
    listen();
    document.body.dataset.ready = 'yes';
  } catch (e) {
    $('#board-status').textContent = e.status === 401 ? 'Open the address brindlectl serve printed (it carries the token).' : e.message;
  }
}

start();
