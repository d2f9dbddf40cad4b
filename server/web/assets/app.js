'use strict';

// The scan page: talks to the server's /api/ routes only. Areas are kept in 1/300 inch of the
// scanner's surface, as the server takes them.

const TEXTS = {
  en: {
    title: 'Scan', scanner: 'Scanner', source: 'Source', duplex: 'Both sides', mode: 'Colour',
    resolution: 'Resolution', format: 'Format', preview: 'Preview', whole: 'Whole surface',
    scan: 'Scan', add: 'Add page', download: 'Download', share: 'Share', clear: 'New document',
    retry: 'Retry',
    areaHelp: 'Drag on the surface to choose the area. Keys: arrows move it, Shift+arrows change its size.',
    platen: 'Flatbed', feeder: 'Document feeder', color: 'Colour', gray: 'Grey', bw: 'Black and white',
    dpi: '{n} dpi', area: 'Area: {w} × {h} mm from {x}, {y} mm', surfaceLabel: 'Scan area',
    noScanners: 'No scanner is available yet.', loading: 'Looking for scanners…',
    busy: 'The scanner is in use by someone else. Try again in a moment.',
    scanning: 'Scanning…', previewing: 'Scanning a preview…',
    done: 'The page is scanned.', failed: 'The scan failed.', empty: 'There is no paper in the feeder.',
    pages: '{n} pages in the document', onePage: '1 page in the document', full: 'The document cannot take more pages.',
    settings: 'The scanner cannot scan with these settings: {d}', session: 'Please reload the page.',
    unreachable: 'The scan server cannot be reached.', downloaded: 'Download started.',
    room: 'The server has no room left for more pages. Take the document away or remove pages first.',
    sessions: 'Too many browsers are keeping pages on the server. Try again later.',
  },
  ru: {
    title: 'Сканирование', scanner: 'Сканер', source: 'Источник', duplex: 'С двух сторон',
    mode: 'Цвет', resolution: 'Разрешение', format: 'Формат', preview: 'Предпросмотр',
    whole: 'Вся область', scan: 'Сканировать', add: 'Добавить страницу', download: 'Скачать',
    share: 'Поделиться', clear: 'Новый документ', retry: 'Повторить',
    areaHelp: 'Выделите область мышью или пальцем. Клавиши: стрелки сдвигают её, Shift+стрелки меняют размер.',
    platen: 'Планшет', feeder: 'Автоподатчик', color: 'Цветной', gray: 'Оттенки серого',
    bw: 'Чёрно-белый', dpi: '{n} точек на дюйм', area: 'Область: {w} × {h} мм от {x}, {y} мм',
    surfaceLabel: 'Область сканирования', noScanners: 'Пока нет доступных сканеров.',
    loading: 'Поиск сканеров…',
    busy: 'Сканер занят другим пользователем. Повторите попытку чуть позже.',
    scanning: 'Идёт сканирование…', previewing: 'Идёт предпросмотр…',
    done: 'Страница отсканирована.', failed: 'Сканирование не удалось.',
    empty: 'В автоподатчике нет бумаги.', pages: 'Страниц в документе: {n}',
    onePage: 'Страниц в документе: 1',
    full: 'В документ больше нельзя добавить страницы.',
    settings: 'Сканер не может работать с такими настройками: {d}',
    session: 'Перезагрузите страницу.', unreachable: 'Сервер сканирования недоступен.',
    downloaded: 'Загрузка началась.',
    room: 'На сервере не осталось места для новых страниц. Сохраните документ или сначала удалите страницы.',
    sessions: 'Слишком много браузеров хранят страницы на сервере. Повторите попытку позже.',
  },
};

const language = (navigator.languages && navigator.languages[0]) || navigator.language || 'en';
const texts = language.toLowerCase().startsWith('ru') ? TEXTS.ru : TEXTS.en;

function t(key, values) {
  let text = texts[key] || TEXTS.en[key] || key;
  for (const [name, value] of Object.entries(values || {})) {
    text = text.replace('{' + name + '}', value);
  }
  return text;
}

const $ = (id) => document.getElementById(id);
const state = {
  token: '',
  scanners: [],
  area: null, // {x, y, width, height} in 1/300 in
  pages: [],
  // Blob URLs of the pages shown, by page: a page is fetched once, as pages are only added
  // (a new document starts the list again).
  pageUrls: [],
  lastAction: null,
  busy: false,
};

function say(text, warn) {
  $('message').textContent = text;
  $('message').classList.toggle('warn', !!warn);
}

async function api(method, path, body) {
  const options = { method, headers: {}, credentials: 'same-origin' };
  if (method !== 'GET') {
    options.headers['X-Norvane-Token'] = state.token;
  }
  if (body) {
    options.headers['Content-Type'] = 'application/x-www-form-urlencoded';
    options.body = body.toString();
  }
  const response = await fetch(path, options);
  let data = {};
  if ((response.headers.get('Content-Type') || '').startsWith('application/json')) {
    data = await response.json();
  }
  return { status: response.status, data };
}

function scanner() {
  return state.scanners.find((s) => s.id === $('scanner').value);
}

function fill(select, items) {
  const previous = select.value;
  select.replaceChildren();
  for (const [value, label] of items) {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = label;
    select.append(option);
  }
  if (items.some(([value]) => String(value) === previous)) {
    select.value = previous;
  }
}

function showSettings() {
  const device = scanner();
  const ready = !!device;
  for (const id of ['scan', 'preview', 'whole', 'source', 'mode', 'resolution', 'format']) {
    $(id).disabled = !ready || state.busy;
  }
  $('add').disabled = !ready || state.busy || state.pages.length === 0;
  if (!device) {
    return;
  }
  const sources = [];
  if (device.flatbed) sources.push(['platen', t('platen')]);
  if (device.feeder) sources.push(['feeder', t('feeder')]);
  fill($('source'), sources);
  const modeBefore = $('mode').value;
  fill($('mode'), device.modes.map((m) => [m, t(m)]));
  if (!modeBefore && device.modes.includes('color')) {
    $('mode').value = 'color';
  }
  const resolutionBefore = $('resolution').value;
  fill($('resolution'), device.resolutions.map((r) => [r, t('dpi', { n: r })]));
  if (!resolutionBefore || !device.resolutions.includes(Number(resolutionBefore))) {
    const usual = device.resolutions.includes(300) ? 300
      : device.resolutions.find((r) => r >= 150) || device.resolutions[device.resolutions.length - 1];
    $('resolution').value = usual;
  }
  $('duplex-field').hidden = !(device.duplex && $('source').value === 'feeder');
  $('preview').disabled = !device.flatbed || state.busy;
  $('surface').style.aspectRatio = device.width + ' / ' + device.height;
  if (!state.area || state.area.scanner !== device.id) {
    state.area = { scanner: device.id, x: 0, y: 0, width: device.width, height: device.height };
    $('preview-image').removeAttribute('src');
  }
  drawArea();
}

function mm(value) {
  return Math.round((value / 300) * 25.4);
}

function drawArea() {
  const device = scanner();
  if (!device || !state.area) return;
  const a = state.area;
  const box = $('area').style;
  box.left = (a.x / device.width) * 100 + '%';
  box.top = (a.y / device.height) * 100 + '%';
  box.width = (a.width / device.width) * 100 + '%';
  box.height = (a.height / device.height) * 100 + '%';
  const text = t('area', { w: mm(a.width), h: mm(a.height), x: mm(a.x), y: mm(a.y) });
  $('area-text').textContent = text;
  $('surface').setAttribute('aria-label', t('surfaceLabel') + '. ' + text);
}

function clampArea() {
  const device = scanner();
  const a = state.area;
  const least = 30; // a tenth of an inch
  a.width = Math.max(least, Math.min(Math.round(a.width), device.width));
  a.height = Math.max(least, Math.min(Math.round(a.height), device.height));
  a.x = Math.max(0, Math.min(Math.round(a.x), device.width - a.width));
  a.y = Math.max(0, Math.min(Math.round(a.y), device.height - a.height));
}

function surfacePoint(event) {
  const device = scanner();
  const rect = $('surface').getBoundingClientRect();
  const fx = Math.max(0, Math.min(1, (event.clientX - rect.left) / rect.width));
  const fy = Math.max(0, Math.min(1, (event.clientY - rect.top) / rect.height));
  return { x: fx * device.width, y: fy * device.height };
}

function watchArea() {
  const surface = $('surface');
  let start = null;
  surface.addEventListener('pointerdown', (event) => {
    if (!scanner() || state.busy) return;
    start = surfacePoint(event);
    surface.setPointerCapture(event.pointerId);
    event.preventDefault();
  });
  surface.addEventListener('pointermove', (event) => {
    if (!start) return;
    const at = surfacePoint(event);
    Object.assign(state.area, {
      x: Math.min(start.x, at.x), y: Math.min(start.y, at.y),
      width: Math.abs(at.x - start.x), height: Math.abs(at.y - start.y),
    });
    clampArea();
    drawArea();
  });
  const end = () => { start = null; };
  surface.addEventListener('pointerup', end);
  surface.addEventListener('pointercancel', end);
  surface.addEventListener('keydown', (event) => {
    const device = scanner();
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (!device || !moves[event.key]) return;
    const [dx, dy] = moves[event.key];
    const step = device.width / 40;
    if (event.shiftKey) {
      state.area.width += dx * step;
      state.area.height += dy * step;
    } else {
      state.area.x += dx * step;
      state.area.y += dy * step;
    }
    clampArea();
    drawArea();
    event.preventDefault();
  });
  $('whole').addEventListener('click', () => {
    const device = scanner();
    Object.assign(state.area, { x: 0, y: 0, width: device.width, height: device.height });
    drawArea();
  });
}

function setBusy(busy) {
  state.busy = busy;
  $('scanner').disabled = busy;
  showSettings();
}

async function loadScanners() {
  say(t('loading'));
  try {
    const { data } = await api('GET', '/api/scanners');
    state.scanners = data.scanners || [];
  } catch (error) {
    say(t('unreachable'), true);
    return;
  }
  const wanted = new URLSearchParams(location.search).get('scanner');
  // Where a scanner stands tells apart those of one model.
  const label = (s) => (s.location ? `${s.title} (${s.location})` : s.title);
  fill($('scanner'), state.scanners.map((s) => [s.id, label(s)]));
  if (wanted && state.scanners.some((s) => s.id === wanted)) {
    $('scanner').value = wanted;
  }
  say(state.scanners.length ? '' : t('noScanners'), !state.scanners.length);
  $('retry').hidden = !!state.scanners.length;
  state.lastAction = state.scanners.length ? null : loadScanners;
  showSettings();
}

async function imageUrl(path) {
  const response = await fetch(path, { credentials: 'same-origin' });
  return URL.createObjectURL(await response.blob());
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function scan(purpose) {
  const device = scanner();
  if (!device || state.busy) return;
  state.lastAction = () => scan(purpose);
  $('retry').hidden = true;
  const a = state.area;
  const fields = new URLSearchParams({
    scanner: device.id, purpose, source: $('source').value,
    duplex: $('duplex').checked ? '1' : '0', mode: $('mode').value,
    resolution: $('resolution').value, format: $('format').value,
    x: a.x, y: a.y, width: a.width, height: a.height,
  });
  setBusy(true);
  const progress = $('progress');
  progress.hidden = false;
  progress.value = 0;
  say(t(purpose === 'preview' ? 'previewing' : 'scanning'));
  try {
    const started = await api('POST', '/api/scans', fields);
    if (started.status !== 202) {
      failed(started.data);
      return;
    }
    let status;
    for (;;) {
      status = (await api('GET', '/api/scan')).data;
      if (status.state !== 'scanning') break;
      if (status.expected > 0) {
        // Pages are compressed as they come: the size they will reach is a guess, so the bar
        // stops short of the end until the page is whole.
        progress.value = Math.min(95, (100 * status.bytes) / status.expected);
      }
      await sleep(50);
    }
    progress.value = 100;
    if (status.state !== 'done') {
      say(t(['empty', 'room'].includes(status.state) ? status.state : 'failed'), true);
      $('retry').hidden = false;
      return;
    }
    if (purpose === 'preview') {
      $('preview-image').src = await imageUrl('/api/preview?n=' + Date.now());
      say('');
    } else {
      await showPages(status.pages, purpose === 'new');
      say(t('done'));
    }
    state.lastAction = null;
  } catch (error) {
    say(t('unreachable'), true);
    $('retry').hidden = false;
  } finally {
    progress.hidden = true;
    setBusy(false);
  }
}

function failed(data) {
  const code = (data && data.error) || 'failed';
  const known = ['busy', 'full', 'session', 'failed', 'empty', 'room', 'sessions'];
  say(code === 'settings' ? t('settings', { d: data.detail }) : t(known.includes(code) ? code : 'failed'), true);
  $('retry').hidden = code !== 'busy' && code !== 'failed';
}

async function showPages(pages, fresh) {
  if (fresh || pages.length < state.pageUrls.length) {
    state.pageUrls.forEach((url) => URL.revokeObjectURL(url));
    state.pageUrls = [];
  }
  state.pages = pages;
  $('result').hidden = pages.length === 0;
  $('page-count').textContent = pages.length === 1 ? t('onePage') : t('pages', { n: pages.length });
  for (let n = state.pageUrls.length + 1; n <= pages.length; n++) {
    state.pageUrls.push(await imageUrl('/api/pages/' + n));
  }
  const thumbnails = $('thumbnails');
  thumbnails.replaceChildren();
  state.pageUrls.forEach((url, index) => {
    const img = document.createElement('img');
    img.src = url;
    img.alt = String(index + 1);
    thumbnails.append(img);
  });
  if (pages.length === 0) {
    $('page').removeAttribute('src');
    return;
  }
  $('page').src = state.pageUrls[state.pageUrls.length - 1];
  $('page').alt = t('done');
}

function documentPath() {
  return '/api/document?format=' + ($('format').value === 'pdf' ? 'pdf' : 'image');
}

function download() {
  const link = document.createElement('a');
  link.href = documentPath();
  const last = state.pages[state.pages.length - 1];
  link.download = $('format').value === 'pdf' ? 'scan.pdf'
    : last && last.type === 'image/png' ? 'scan.png' : 'scan.jpg';
  document.body.append(link);
  link.click();
  link.remove();
  say(t('downloaded'));
}

async function share() {
  const response = await fetch(documentPath(), { credentials: 'same-origin' });
  const blob = await response.blob();
  const name = blob.type === 'application/pdf' ? 'scan.pdf' : blob.type === 'image/png' ? 'scan.png' : 'scan.jpg';
  const file = new File([blob], name, { type: blob.type });
  try {
    await navigator.share({ files: [file] });
  } catch (error) {
    // The person closed the share sheet.
  }
}

async function clearDocument() {
  const { data } = await api('DELETE', '/api/pages');
  await showPages(data.pages || [], true);
  say('');
  showSettings();
}

async function start() {
  document.documentElement.lang = texts === TEXTS.ru ? 'ru' : 'en';
  document.title = t('title');
  for (const element of document.querySelectorAll('[data-t]')) {
    element.textContent = t(element.dataset.t);
  }
  $('share').hidden = !(navigator.canShare && navigator.canShare({ files: [new File([''], 'scan.pdf', { type: 'application/pdf' })] }));
  watchArea();
  $('scanner').addEventListener('change', showSettings);
  $('source').addEventListener('change', showSettings);
  $('preview').addEventListener('click', () => scan('preview'));
  $('scan').addEventListener('click', () => scan('new'));
  $('add').addEventListener('click', () => scan('add'));
  $('download').addEventListener('click', download);
  $('share').addEventListener('click', share);
  $('clear').addEventListener('click', clearDocument);
  $('retry').addEventListener('click', () => state.lastAction && state.lastAction());
  try {
    const { status, data } = await api('GET', '/api/session');
    if (status !== 200) {
      failed(data);
      return;
    }
    state.token = data.token;
    await showPages(data.pages || [], true);
  } catch (error) {
    say(t('unreachable'), true);
    return;
  }
  await loadScanners();
}

start();
