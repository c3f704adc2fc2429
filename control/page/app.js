// The control page: logs in, follows the program through its event stream, and steers it through
// the JSON API. Every text that came from the server is set as textContent, never as markup.
'use strict';

const kPlotSeconds = 600;
const kLogLinesKept = 200;
const kRetryFirstMs = 1000;
const kRetryMostMs = 30000;
const kConfirmMs = 4000;
const kNoticeMs = 6000;

const page = {
  csrfToken: '',
  events: null,
  retryMs: kRetryFirstMs,
  retryTimer: 0,
  state: 'idle',
  rates: [],  // {at: ms, bytesPerSecond}, the last ten minutes
  speedLimit: 0,
  lastLogNumber: 0,
  confirmingDelete: null,  // the job id whose Delete waits for a second tap
  confirmTimer: 0,
  noticeTimer: 0,
};

const $ = (id) => document.getElementById(id);

// --- Numbers as people read them -----------------------------------------------------------

function formatBytes(bytes) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = Number(bytes) || 0;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit > 0 && value < 10 ? 1 : 0;
  return `${value.toFixed(digits)} ${units[unit]}`;
}

function formatRate(bytesPerSecond) {
  return `${formatBytes(bytesPerSecond)}/s`;
}

function formatDuration(seconds) {
  const s = Math.max(0, Math.round(seconds));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const rest = String(s % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${rest}` : `${minutes}:${rest}`;
}

// --- Talking to the server -----------------------------------------------------------------

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function call(method, path, body) {
  const headers = {};
  if (method !== 'GET' && page.csrfToken) headers['X-CSRF-Token'] = page.csrfToken;
  const response = await fetch(path, {method, headers, body, credentials: 'same-origin', cache: 'no-store'});
  let data = null;
  try {
    data = await response.json();
  } catch (ignored) {
    data = null;
  }
  if (!response.ok) {
    const text = data && typeof data.error === 'string' ? data.error : `${response.status} ${response.statusText}`;
    throw new ApiError(response.status, text);
  }
  return data;
}

// Runs a state-changing call; a lost session brings the login back, other errors are shown.
async function steer(method, path, body) {
  try {
    return await call(method, path, body);
  } catch (error) {
    if (error.status === 401) showLogin();
    else showNotice(error.message, true);
    return null;
  }
}

function showNotice(text, isError) {
  const notice = $('notice');
  notice.textContent = text;
  notice.classList.toggle('error', Boolean(isError));
  notice.hidden = false;
  clearTimeout(page.noticeTimer);
  page.noticeTimer = setTimeout(() => { notice.hidden = true; }, kNoticeMs);
}

// --- Login and session ---------------------------------------------------------------------

function showLogin() {
  stopEvents();
  page.csrfToken = '';
  $('main-view').hidden = true;
  $('summary').hidden = true;
  $('top-actions').hidden = true;
  $('login-view').hidden = false;
  $('login-user').focus();
}

function showMain() {
  $('login-view').hidden = true;
  $('login-error').hidden = true;
  $('main-view').hidden = false;
  $('summary').hidden = false;
  $('top-actions').hidden = false;
  drawRatePlot();
}

async function resumeSession() {
  try {
    const session = await call('GET', '/api/v1/session');
    page.csrfToken = session.csrf_token;
    showMain();
    startEvents();
  } catch (error) {
    if (error.status === 401) showLogin();
    else scheduleReconnect();
  }
}

async function logIn(event) {
  event.preventDefault();
  const error = $('login-error');
  const submit = $('login-submit');
  submit.disabled = true;
  try {
    const form = new URLSearchParams({user: $('login-user').value, password: $('login-password').value});
    const answer = await call('POST', '/login', form);
    page.csrfToken = answer.csrf_token;
    $('login-password').value = '';
    showMain();
    startEvents();
  } catch (failure) {
    error.textContent = failure.message;
    error.hidden = false;
  } finally {
    submit.disabled = false;
  }
}

async function logOut() {
  await steer('POST', '/logout');
  showLogin();
}

// --- The event stream ----------------------------------------------------------------------

function parseEvent(event) {
  try {
    return JSON.parse(event.data);
  } catch (ignored) {
    return null;
  }
}

function startEvents() {
  stopEvents();
  const events = new EventSource('/api/v1/events');
  page.events = events;
  events.addEventListener('status', (e) => showStatus(parseEvent(e)));
  events.addEventListener('queue', (e) => showQueue(parseEvent(e)));
  events.addEventListener('history', (e) => showHistory(parseEvent(e)));
  events.addEventListener('log', (e) => appendLog(parseEvent(e)));
  events.addEventListener('open', () => {
    page.retryMs = kRetryFirstMs;
    $('notice').hidden = true;
    refreshAll();
  });
  events.addEventListener('error', () => {
    stopEvents();
    showNotice('The connection to the program was lost; trying again.', true);
    scheduleReconnect();
  });
}

function stopEvents() {
  clearTimeout(page.retryTimer);
  if (page.events) page.events.close();
  page.events = null;
}

function scheduleReconnect() {
  clearTimeout(page.retryTimer);
  page.retryTimer = setTimeout(resumeSession, page.retryMs);
  page.retryMs = Math.min(page.retryMs * 2, kRetryMostMs);
}

// Snapshots of everything, for a fresh or renewed stream and after a change made here.
async function refreshAll() {
  await Promise.all([refreshStatus(), refreshJobs(), refreshLog(), refreshSpeedLimit()]);
}

async function refreshStatus() {
  try {
    showStatus(await call('GET', '/api/v1/status'));
  } catch (ignored) {
    // The stream brings the next status anyway.
  }
}

async function refreshJobs() {
  try {
    const [queue, history] = await Promise.all([call('GET', '/api/v1/queue'), call('GET', '/api/v1/history')]);
    showQueue(queue);
    showHistory(history);
  } catch (ignored) {
    // The stream brings the next change anyway.
  }
}

async function refreshLog() {
  try {
    const log = await call('GET', `/api/v1/log?lines=${kLogLinesKept}`);
    $('log').replaceChildren();
    page.lastLogNumber = 0;
    appendLog(log);
  } catch (ignored) {
    // New lines still arrive through the stream.
  }
}

async function refreshSpeedLimit() {
  try {
    const limit = await call('GET', '/api/v1/speed-limit');
    showSpeedLimit(limit.bytes_per_second);
    $('speed-limit').value = Math.round(limit.bytes_per_second / 1024);
  } catch (ignored) {
    // The status events carry the limit as well.
  }
}

// --- Status, workers and the rate plot -----------------------------------------------------

function showStatus(status) {
  if (!status) return;
  page.state = status.state;
  const state = $('state');
  state.textContent = status.state;
  state.dataset.state = status.state;
  $('rate').textContent = formatRate(status.bytes_per_second);
  $('received').textContent = formatBytes(status.bytes_received);
  $('free-disk').textContent = formatBytes(status.free_disk_bytes);
  $('pause-all').textContent = status.state === 'paused' ? 'Resume all' : 'Pause all';
  showSpeedLimit(status.speed_limit);
  showWorkers(status.workers || []);
  addRateSample(status.bytes_per_second);
}

function showSpeedLimit(bytesPerSecond) {
  page.speedLimit = Number(bytesPerSecond) || 0;
  $('speed-limit-shown').textContent = page.speedLimit > 0 ? formatRate(page.speedLimit) : 'none';
}

function showWorkers(workers) {
  const list = $('workers');
  workers.forEach((worker, index) => {
    let row = list.children[index];
    if (!row) {
      row = $('worker-template').content.firstElementChild.cloneNode(true);
      list.append(row);
    }
    // A worker on an NZB job may show progress before, or without, a file name.
    const busy = worker.file !== '' || worker.progress > 0;
    row.dataset.slot = worker.slot;
    row.classList.toggle('idle', !busy);
    row.querySelector('.slot').textContent = worker.slot + 1;
    row.querySelector('.file').textContent = busy ? worker.file || 'downloading' : 'idle';
    row.querySelector('.file').title = worker.file;
    row.querySelector('.fill').style.width = `${busy ? worker.progress / 10 : 0}%`;
    row.querySelector('.abort').disabled = !busy;
  });
  while (list.children.length > workers.length) list.lastElementChild.remove();
}

function addRateSample(bytesPerSecond) {
  const now = Date.now();
  page.rates.push({at: now, bytesPerSecond: Number(bytesPerSecond) || 0});
  while (page.rates.length > 0 && page.rates[0].at < now - kPlotSeconds * 1000) page.rates.shift();
  drawRatePlot();
}

// The top of the plot: 1, 2 or 5 times a power of ten of the unit the rate is shown in.
function niceCeiling(bytesPerSecond) {
  let unit = 1;
  while (bytesPerSecond / unit >= 1000 && unit < 1024 ** 4) unit *= 1024;
  const value = bytesPerSecond / unit;
  const power = 10 ** Math.floor(Math.log10(value));
  const step = [1, 2, 5, 10].find((s) => s * power >= value);
  return step * power * unit;
}

function drawRatePlot() {
  const canvas = $('rate-plot');
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (width === 0 || height === 0) return;
  const scale = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  const context = canvas.getContext('2d');
  context.setTransform(scale, 0, 0, scale, 0, 0);
  context.clearRect(0, 0, width, height);

  const styles = getComputedStyle(document.documentElement);
  const left = 0;
  const top = 18;
  const bottom = height - 18;
  const peak = Math.max(1024, ...page.rates.map((r) => r.bytesPerSecond));
  const ceiling = niceCeiling(peak);
  const now = Date.now();
  const x = (at) => left + width * (1 - (now - at) / (kPlotSeconds * 1000));
  const y = (rate) => bottom - (bottom - top) * (rate / ceiling);

  context.font = `12px ${styles.fontFamily}`;
  context.fillStyle = styles.getPropertyValue('--muted');
  context.strokeStyle = styles.getPropertyValue('--line');
  context.lineWidth = 1;
  for (const fraction of [0, 0.5, 1]) {
    const lineY = Math.round(y(ceiling * fraction)) + 0.5;
    context.beginPath();
    context.moveTo(left, lineY);
    context.lineTo(width, lineY);
    context.stroke();
  }
  context.textBaseline = 'bottom';
  context.fillText(formatRate(ceiling), left + 2, top - 3);
  context.textBaseline = 'top';
  context.fillText('10 min ago', left + 2, bottom + 4);
  context.textAlign = 'right';
  context.fillText('now', width - 2, bottom + 4);
  context.textAlign = 'left';

  if (page.speedLimit > 0 && page.speedLimit <= ceiling) {
    context.setLineDash([5, 4]);
    context.strokeStyle = styles.getPropertyValue('--warn');
    context.beginPath();
    context.moveTo(left, y(page.speedLimit));
    context.lineTo(width, y(page.speedLimit));
    context.stroke();
    context.setLineDash([]);
  }
  if (page.rates.length === 0) return;

  const accent = styles.getPropertyValue('--bar');
  context.beginPath();
  page.rates.forEach((r, i) => (i === 0 ? context.moveTo(x(r.at), y(r.bytesPerSecond)) : context.lineTo(x(r.at), y(r.bytesPerSecond))));
  context.strokeStyle = accent;
  context.lineWidth = 2;
  context.stroke();
  context.lineTo(x(page.rates[page.rates.length - 1].at), bottom);
  context.lineTo(x(page.rates[0].at), bottom);
  context.closePath();
  context.globalAlpha = 0.15;
  context.fillStyle = accent;
  context.fill();
  context.globalAlpha = 1;
}

// --- Queue and history ---------------------------------------------------------------------

function jobsOf(data) {
  if (Array.isArray(data)) return data;
  return data && Array.isArray(data.jobs) ? data.jobs : null;
}

function showQueue(data) {
  const jobs = jobsOf(data);
  if (jobs) showJobs($('queue'), $('queue-empty'), jobs, true);
}

function showHistory(data) {
  const jobs = jobsOf(data);
  if (jobs) showJobs($('history'), $('history-empty'), jobs, false);
}

// Keeps one row per job, in the given order, so that a tap in progress is not lost to a redraw.
function showJobs(list, empty, jobs, queued) {
  const rows = new Map([...list.children].map((row) => [row.dataset.jobId, row]));
  jobs.forEach((job, index) => {
    const id = String(job.id);
    let row = rows.get(id);
    rows.delete(id);
    if (!row) {
      row = $('job-template').content.firstElementChild.cloneNode(true);
      row.dataset.jobId = id;
    }
    fillJob(row, job, queued, index, jobs.length);
    if (list.children[index] !== row) list.insertBefore(row, list.children[index] || null);
  });
  rows.forEach((row) => row.remove());
  empty.hidden = jobs.length > 0;
}

function fillJob(row, job, queued, index, count) {
  row.dataset.stage = job.stage;
  row.querySelector('.name').textContent = job.name;
  row.querySelector('.name').title = job.name;
  // A failure has a line of its own; the stage line then just says where the job stands.
  row.querySelector('.stage').textContent = job.failure ? job.stage : job.stage_text || job.stage;
  row.querySelector('.fill').style.width = `${Math.min(100, Math.max(0, job.percent))}%`;
  row.querySelector('.percent').textContent = `${job.percent}%`;
  row.querySelector('.size').textContent = job.total_bytes > 0
    ? `${formatBytes(job.done_bytes)} of ${formatBytes(job.total_bytes)}` : '';
  row.querySelector('.left').textContent = queued && job.seconds_left !== null && job.seconds_left !== undefined
    ? `${formatDuration(job.seconds_left)} left` : '';
  row.querySelector('.category').textContent = job.category && job.category !== '*' ? job.category : '';
  const failure = row.querySelector('.failure');
  const missing = job.missing_articles > 0 ? `${job.missing_articles} articles missing` : '';
  failure.textContent = [job.failure, missing].filter(Boolean).join('; ');
  failure.hidden = failure.textContent === '';

  const action = (name) => row.querySelector(`[data-action="${name}"]`);
  const paused = job.stage === 'paused';
  action('pause').hidden = !queued || paused || !['queued', 'downloading'].includes(job.stage);
  action('resume').hidden = !queued || !paused;
  action('up').hidden = !queued;
  action('down').hidden = !queued;
  action('up').disabled = index === 0;
  action('down').disabled = index === count - 1;
  const remove = action('delete');
  const confirming = page.confirmingDelete === String(job.id);
  remove.classList.toggle('confirming', confirming);
  remove.textContent = confirming ? 'Delete?' : 'Delete';
}

async function onJobAction(event) {
  const button = event.target.closest('button[data-action]');
  if (!button) return;
  const row = button.closest('.job');
  const id = row.dataset.jobId;
  const action = button.dataset.action;
  if (action === 'delete' && page.confirmingDelete !== id) {
    page.confirmingDelete = id;
    button.classList.add('confirming');
    button.textContent = 'Delete?';
    clearTimeout(page.confirmTimer);
    page.confirmTimer = setTimeout(() => {
      page.confirmingDelete = null;
      button.classList.remove('confirming');
      button.textContent = 'Delete';
    }, kConfirmMs);
    return;
  }
  page.confirmingDelete = null;
  clearTimeout(page.confirmTimer);
  button.disabled = true;
  await steer('POST', `/api/v1/jobs/${encodeURIComponent(id)}/${action}`);
  button.disabled = false;
  await refreshJobs();
}

// --- Adding NZB files ----------------------------------------------------------------------

async function uploadFiles(files) {
  for (const file of files) {
    const form = new FormData();
    form.append('nzbfile', file, file.name);
    const added = await steer('POST', '/api/v1/queue', form);
    if (added) showNotice(`Added ${file.name}.`, false);
  }
  await refreshJobs();
}

function carriesFiles(event) {
  return event.dataTransfer && [...event.dataTransfer.types].includes('Files');
}

function watchDrops() {
  const overlay = $('drop-overlay');
  let depth = 0;
  const active = (event) => carriesFiles(event) && !$('main-view').hidden;
  window.addEventListener('dragenter', (event) => {
    if (!active(event)) return;
    event.preventDefault();
    depth += 1;
    overlay.hidden = false;
  });
  window.addEventListener('dragover', (event) => {
    if (active(event)) event.preventDefault();
  });
  window.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) overlay.hidden = true;
  });
  window.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth = 0;
    overlay.hidden = true;
    if (active(event)) uploadFiles([...event.dataTransfer.files]);
  });
}

// --- The log -------------------------------------------------------------------------------

function appendLog(data) {
  if (!data) return;
  const lines = Array.isArray(data.lines) ? data.lines : [data];
  const list = $('log');
  const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  for (const line of lines) {
    if (typeof line.text !== 'string' || line.number <= page.lastLogNumber) continue;
    page.lastLogNumber = line.number;
    const item = document.createElement('li');
    item.textContent = line.text;
    list.append(item);
  }
  while (list.children.length > kLogLinesKept) list.firstElementChild.remove();
  if (atEnd) list.scrollTop = list.scrollHeight;
}

// --- Everything at once, workers and the speed limit ---------------------------------------

async function onPauseAll() {
  await steer('POST', page.state === 'paused' ? '/api/v1/resume' : '/api/v1/pause');
  await refreshStatus();
}

async function onWorkerAbort(event) {
  const button = event.target.closest('.abort');
  if (!button) return;
  button.disabled = true;
  await steer('POST', `/api/v1/workers/${button.closest('.worker').dataset.slot}/abort`);
}

async function onSpeedLimit(event) {
  event.preventDefault();
  const kilobytes = Math.max(0, Math.floor(Number($('speed-limit').value) || 0));
  const form = new URLSearchParams({bytes_per_second: String(kilobytes * 1024)});
  if (await steer('POST', '/api/v1/speed-limit', form)) {
    showSpeedLimit(kilobytes * 1024);
    showNotice(kilobytes > 0 ? `Speed limit set to ${formatRate(kilobytes * 1024)}.` : 'Speed limit lifted.', false);
  }
}

document.addEventListener('DOMContentLoaded', () => {
  $('login-form').addEventListener('submit', logIn);
  $('logout').addEventListener('click', logOut);
  $('pause-all').addEventListener('click', onPauseAll);
  $('workers').addEventListener('click', onWorkerAbort);
  $('queue').addEventListener('click', onJobAction);
  $('history').addEventListener('click', onJobAction);
  $('speed-limit-form').addEventListener('submit', onSpeedLimit);
  $('nzb-file').addEventListener('change', (event) => {
    const files = [...event.target.files];
    event.target.value = '';
    uploadFiles(files);
  });
  window.addEventListener('resize', drawRatePlot);
  watchDrops();
  resumeSession();
});
