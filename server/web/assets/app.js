'use strict';

// The scan page: talks to the server's /api/ routes only. Areas are kept in 1/300 inch of the
// scanner's surface, as the server takes them. Pages go by the ids the server gives them, so an
// edit names the page it means whatever changed since.

// The words of the desktop client wherever it has the same thing.
const TEXTS = {
  en: {
    title: 'Scan', scanner: 'Scanner', source: 'Source', duplex: 'Both sides', mode: 'Color mode',
    resolution: 'Resolution', format: 'Format', preview: 'Preview', whole: 'Whole surface',
    scan: 'Scan', download: 'Download', share: 'Share', clear: 'New document', retry: 'Retry',
    areaHelp: 'Drag on the surface to choose the area.',
    areaKeys: ' Keys: arrows move it, Shift+arrows change its size.',
    feederWhole: 'Pages from the feeder are scanned whole: the area applies to the flatbed only.',
    platen: 'Flatbed', feeder: 'Document feeder', color: 'Color', gray: 'Gray', bw: 'Black/white',
    dpi: '{n} dpi', area: 'Area: {w} × {h} mm from {x}, {y} mm', surfaceLabel: 'Scan area',
    noScanners: 'No scanner is available yet.', loading: 'Looking for scanners…',
    notReady: 'The server is still looking at its scanners…',
    busy: 'The scanner is in use by someone else. Try again in a moment.',
    scanning: 'Scanning…', scanningPage: 'Scanning page {n}…', previewing: 'Scanning a preview…',
    underWay: 'A scan of this page is under way.',
    done: 'The page is scanned.', donePages: '{n} pages are scanned.',
    failed: 'The scan failed.', empty: 'There is no paper in the feeder.',
    pages: '{n} pages in the document', onePage: '1 page in the document',
    full: 'The document cannot take more pages.',
    settings: 'The scanner cannot scan with these settings: {d}', session: 'Please reload the page.',
    unreachable: 'The scan server cannot be reached.', downloaded: 'Download started.',
    room: 'The server has no room left for more pages. Take the document away or remove pages first.',
    sessions: 'Too many browsers are keeping pages on the server. Try again later.',
    changed: 'The document changed meanwhile; it is shown as it is now.',
    pagesHelp: 'Click a page to see it larger; drag a page to move it.',
    pagesKeys: ' Keys: arrows choose a page, Shift+arrows move it, Delete removes it.',
    turnLeft: 'Turn left', turnRight: 'Turn right', moveBack: 'Move back', moveOn: 'Move on',
    deletePage: 'Delete', pageN: 'Page {n}', pageOf: 'Page {n} of {m}',
    previousPage: 'Previous page', nextPage: 'Next page', close: 'Close',
    dropPages: 'Start a new document? The {n} pages scanned so far are removed from the server.',
    keepPages: 'Keep the pages',
    loginTitle: 'Log in to scan', userName: 'User name', password: 'Password', logIn: 'Log in',
    logout: 'Log out', checking: 'Checking…', loginFailed: 'Wrong user name or password.',
    loginWait: 'Too many failed logins. Try again in {n} s.',
    loginBusy: 'The server is busy checking other logins. Try again in a moment.',
    treatments: 'Pages', searchable: 'Searchable (text in the PDF)', language: 'Language of the text',
    straighten: 'Straighten', crop: 'Cut to the sheet', orient: 'Turn upright',
    skipBlank: 'Leave out blank sheets',
    scannerDoes: 'Ticked and greyed: this scanner\'s settings do it to every scan.',
    auto: 'Recognised by itself', eng: 'English', rus: 'Russian', 'eng+rus': 'English and Russian',
    leftOut: 'Sheet {n} was left out as blank ({why}).',
    sendTo: 'Send to', sendToOne: 'Send to {d}', sending: 'Sending to {d}…', sent: 'Sent to {d}.',
    sendRefused: '{d} cannot take the document now: {m}', sendFailed: 'Sending to {d} failed: {m}',
    destination: 'There is no such destination; reload the page.',
  },
  ru: {
    title: 'Сканирование', scanner: 'Сканер', source: 'Источник', duplex: 'Обе стороны',
    mode: 'Режим цвета', resolution: 'Разрешение', format: 'Формат', preview: 'Предпросмотр',
    whole: 'Вся область', scan: 'Сканировать', download: 'Скачать', share: 'Поделиться',
    clear: 'Новый документ', retry: 'Повторить',
    areaHelp: 'Выделите область мышью или пальцем.',
    areaKeys: ' Клавиши: стрелки сдвигают её, Shift+стрелки меняют размер.',
    feederWhole: 'Страницы из автоподатчика сканируются целиком: область действует только на планшете.',
    platen: 'Планшет', feeder: 'Автоподатчик', color: 'Цветное', gray: 'Градации серого',
    bw: 'Черно-белое', dpi: '{n} точек на дюйм', area: 'Область: {w} × {h} мм от {x}, {y} мм',
    surfaceLabel: 'Область сканирования', noScanners: 'Пока нет доступных сканеров.',
    loading: 'Поиск сканеров…', notReady: 'Сервер ещё опрашивает свои сканеры…',
    busy: 'Сканер занят другим пользователем. Повторите попытку чуть позже.',
    scanning: 'Идёт сканирование…', scanningPage: 'Сканируется страница {n}…',
    previewing: 'Идёт предпросмотр…', underWay: 'Сканирование с этой страницы уже идёт.',
    done: 'Страница отсканирована.', donePages: 'Отсканировано страниц: {n}.',
    failed: 'Сканирование не удалось.',
    empty: 'В автоподатчике нет бумаги.', pages: 'Страниц в документе: {n}',
    onePage: 'Страниц в документе: 1',
    full: 'В документ больше нельзя добавить страницы.',
    settings: 'Сканер не может работать с такими настройками: {d}',
    session: 'Перезагрузите страницу.', unreachable: 'Сервер сканирования недоступен.',
    downloaded: 'Загрузка началась.',
    room: 'На сервере не осталось места для новых страниц. Сохраните документ или сначала удалите страницы.',
    sessions: 'Слишком много браузеров хранят страницы на сервере. Повторите попытку позже.',
    changed: 'Документ тем временем изменился; он показан таким, какой он сейчас.',
    pagesHelp: 'Нажмите на страницу, чтобы увеличить её; перетащите страницу, чтобы переставить.',
    pagesKeys: ' Клавиши: стрелки выбирают страницу, Shift+стрелки сдвигают её, Delete удаляет.',
    turnLeft: 'Повернуть влево', turnRight: 'Повернуть вправо', moveBack: 'Сдвинуть назад',
    moveOn: 'Сдвинуть вперёд', deletePage: 'Удалить', pageN: 'Страница {n}',
    pageOf: 'Страница {n} из {m}', previousPage: 'Предыдущая страница',
    nextPage: 'Следующая страница', close: 'Закрыть',
    dropPages: 'Начать новый документ? Отсканированные страницы ({n}) будут удалены с сервера.',
    keepPages: 'Оставить страницы',
    loginTitle: 'Вход для сканирования', userName: 'Имя пользователя', password: 'Пароль',
    logIn: 'Войти', logout: 'Выйти', checking: 'Проверка…',
    loginFailed: 'Неверное имя пользователя или пароль.',
    loginWait: 'Слишком много неудачных попыток. Повторите через {n} с.',
    loginBusy: 'Сервер проверяет другие входы. Повторите попытку чуть позже.',
    treatments: 'Страницы', searchable: 'С поиском по тексту (текст в PDF)',
    language: 'Язык текста', straighten: 'Выпрямить', crop: 'Обрезать по листу',
    orient: 'Повернуть правильно', skipBlank: 'Пропускать пустые листы',
    scannerDoes: 'Отмечено и недоступно: настройки сканера делают это при каждом сканировании.',
    auto: 'Определить самостоятельно', eng: 'Английский', rus: 'Русский',
    'eng+rus': 'Английский и русский',
    leftOut: 'Лист {n} пропущен как пустой ({why}).',
    sendTo: 'Отправить в', sendToOne: 'Отправить в {d}', sending: 'Отправка в {d}…',
    sent: 'Отправлено в {d}.', sendRefused: '{d} сейчас не может принять документ: {m}',
    sendFailed: 'Не удалось отправить в {d}: {m}',
    destination: 'Такого места назначения нет; перезагрузите страницу.',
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
  login: false,
  scanners: [],
  // What the server can do to the pages of a scan (/api/scanners' "documents").
  offered: {},
  // The names of the administrator's destinations ("Send to ...").
  destinations: [],
  area: null, // {x, y, width, height} in 1/300 in
  pages: [],
  // The pages the thumbnails show.
  drawn: [],
  selected: null, // the id of the page shown larger
  // Each page's file, fetched once, and what is shown of it at each turn, by id.
  blobs: new Map(),
  shown: new Map(),
  lastAction: null,
  busy: false,
};

// How long the page goes on asking while the server is still looking at its scanners.
const NOT_READY_PATIENCE_MS = 120000;
// How often it asks while the server has no scanner to offer.
const NO_SCANNER_RETRY_MS = 2000;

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
  if (response.status === 401 && data.error === 'login') {
    showLogin();
  }
  return { status: response.status, data, headers: response.headers };
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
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

function fromFeeder() {
  return $('source').value === 'feeder';
}

function showSettings() {
  const device = scanner();
  const ready = !!device;
  for (const id of ['scan', 'preview', 'whole', 'source', 'mode', 'resolution', 'format']) {
    $(id).disabled = !ready || state.busy;
  }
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
  $('duplex-field').hidden = !(device.duplex && fromFeeder());
  $('preview').disabled = !device.flatbed || state.busy;
  // The area is drawn on the flatbed: feeder pages are scanned whole, and the page says so.
  $('area-tools').hidden = fromFeeder();
  $('feeder-note').hidden = !fromFeeder();
  $('surface').style.setProperty('--ratio', device.width / device.height);
  showTreatments(device);
  if (!state.area || state.area.scanner !== device.id) {
    state.area = { scanner: device.id, x: 0, y: 0, width: device.width, height: device.height };
    $('preview-image').removeAttribute('src');
  }
  drawArea();
}

const TREATMENTS = ['searchable', 'straighten', 'crop', 'orient'];

// What may be done to the pages: what the server offers, and what the scanner's own settings do
// to every scan anyway (ticked, and not to be unticked here).
function showTreatments(device) {
  const offered = state.offered;
  const always = device.documents || {};
  let shown = false;
  let fixed = false;
  for (const name of TREATMENTS) {
    const box = $(name);
    const visible = !!(offered[name] || always[name]);
    $(name + '-field').hidden = !visible;
    shown = shown || visible;
    if (always[name]) {
      box.checked = true;
      box.dataset.fixed = '1';
      fixed = true;
    } else if (box.dataset.fixed) {
      // Ticked by the scanner chosen before, not by the person.
      box.checked = false;
      delete box.dataset.fixed;
    }
    box.disabled = !!always[name] || state.busy;
  }
  // Blank sheets are told apart on the feeder's pages only.
  const skip = !!(offered.straighten && fromFeeder());
  $('skip-blank-field').hidden = !skip;
  $('skip-blank').disabled = state.busy;
  shown = shown || skip;
  const languages = (offered.languages || []);
  const choices = ['auto', 'eng', 'rus', 'eng+rus'].filter(
    (l) => l === 'auto' || l.split('+').every((part) => languages.includes(part)));
  const chosenBefore = $('language').value;
  fill($('language'), choices.map((l) => [l, t(l)]));
  if (!chosenBefore && choices.includes(always.language)) $('language').value = always.language;
  $('language-field').hidden = !$('searchable').checked || choices.length < 2;
  $('language').disabled = state.busy;
  $('treatments').hidden = !shown;
  $('treatments-note').hidden = !fixed;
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

// The scanners. While the server is still looking at them (just after its start), or has none
// to offer yet (a scanner not yet switched on), the page asks again by itself for a while.
async function loadScanners(giveUp) {
  clearTimeout(state.scannersTimer);
  if (!giveUp) {
    giveUp = Date.now() + NOT_READY_PATIENCE_MS;
    say(t('loading'));
  }
  const again = (ms) => {
    if (Date.now() < giveUp) state.scannersTimer = setTimeout(() => loadScanners(giveUp), ms);
  };
  state.lastAction = () => loadScanners();
  let answer;
  try {
    answer = await api('GET', '/api/scanners');
  } catch (error) {
    say(t('unreachable'), true);
    $('retry').hidden = false;
    return;
  }
  if (answer.status === 401) return;
  if (answer.status === 503 && answer.data.error === 'not-ready') {
    say(t('notReady'));
    $('retry').hidden = true;
    again(1000 * (Number(answer.headers.get('Retry-After')) || 1));
    return;
  }
  if (answer.status !== 200) {
    failed(answer.data);
    $('retry').hidden = false;
    return;
  }
  state.scanners = answer.data.scanners || [];
  state.offered = answer.data.documents || {};
  const wanted = new URLSearchParams(location.search).get('scanner');
  // Where a scanner stands tells apart those of one model.
  const label = (s) => (s.location ? `${s.title} (${s.location})` : s.title);
  fill($('scanner'), state.scanners.map((s) => [s.id, label(s)]));
  if (wanted && state.scanners.some((s) => s.id === wanted)) {
    $('scanner').value = wanted;
  }
  const none = !state.scanners.length;
  if (none || $('message').textContent === t('loading') || $('message').textContent === t('notReady')
      || $('message').textContent === t('noScanners')) {
    say(none ? t('noScanners') : '', none);
  }
  $('retry').hidden = !none;
  if (none) {
    again(NO_SCANNER_RETRY_MS);
  } else {
    state.lastAction = null;
  }
  showSettings();
}

async function scan(purpose) {
  const device = scanner();
  if (!device || state.busy) return;
  state.lastAction = () => scan(purpose);
  $('retry').hidden = true;
  const fields = new URLSearchParams({
    scanner: device.id, purpose, source: $('source').value,
    duplex: $('duplex').checked ? '1' : '0', mode: $('mode').value,
    resolution: $('resolution').value, format: $('format').value,
  });
  if (!fromFeeder()) {
    const a = state.area;
    for (const name of ['x', 'y', 'width', 'height']) fields.set(name, a[name]);
  }
  if (purpose !== 'preview') {
    // What the scanner's settings do anyway goes without asking.
    for (const name of TREATMENTS) {
      if ($(name).checked && !$(name + '-field').hidden && !(device.documents || {})[name]) {
        fields.set(name, '1');
      }
    }
    if ($('searchable').checked && $('language').value !== 'auto') {
      fields.set('language', $('language').value);
    }
    if (!$('skip-blank-field').hidden && $('skip-blank').checked) fields.set('skipBlank', '1');
  }
  setBusy(true);
  say(t(purpose === 'preview' ? 'previewing' : 'scanning'));
  let started;
  try {
    started = await api('POST', '/api/scans', fields);
  } catch (error) {
    setBusy(false);
    say(t('unreachable'), true);
    $('retry').hidden = false;
    return;
  }
  if (started.status === 409 && started.data.error === 'scanning') {
    // Another tab of this browser, or this one before a reload, is scanning: follow that scan.
    setBusy(false);
    await follow(null);
    return;
  }
  if (started.status !== 202) {
    setBusy(false);
    failed(started.data);
    return;
  }
  await follow(purpose === 'preview');
}

// Follows the session's scan under way until it ends, and shows what it made. `preview` is null
// for a scan this page did not start (it was started before a reload).
async function follow(preview) {
  setBusy(true);
  const progress = $('progress');
  progress.hidden = false;
  progress.value = 0;
  try {
    let status;
    for (;;) {
      status = (await api('GET', '/api/scan')).data;
      if (status.state !== 'scanning') break;
      if (preview === null) {
        say(t(status.preview ? 'previewing' : 'underWay'));
      } else if (!status.preview && status.pagesDone > 0) {
        say(t('scanningPage', { n: status.pagesDone + 1 }));
      }
      if (status.expected > 0) {
        // Pages are compressed as they come: the size they will reach is a guess, so the bar
        // stops short of the end until the page is whole.
        progress.value = Math.min(95, (100 * status.bytes) / status.expected);
      }
      await sleep(50);
    }
    progress.value = 100;
    if (status.state === 'idle') {
      say('');
      return;
    }
    if (status.state !== 'done') {
      say(t(['empty', 'room'].includes(status.state) ? status.state : 'failed'), true);
      $('retry').hidden = !state.lastAction;
      return;
    }
    if (status.preview) {
      $('preview-image').src = await imageUrl('/api/preview?n=' + Date.now());
      say('');
    } else {
      const before = new Set(state.pages.map((p) => p.id));
      const added = status.pages.filter((p) => !before.has(p.id));
      if (added.length) state.selected = added[added.length - 1].id;
      await showPages(status.pages);
      const told = [status.added > 1 ? t('donePages', { n: status.added }) : t('done')];
      for (const sheet of status.leftOut || []) {
        told.push(t('leftOut', { n: sheet.sheet, why: sheet.reason }));
      }
      say(told.join(' '));
      $('result').scrollIntoView({ block: 'start' });
    }
    state.lastAction = null;
  } catch (error) {
    say(t('unreachable'), true);
    $('retry').hidden = !state.lastAction;
  } finally {
    progress.hidden = true;
    setBusy(false);
  }
}

function failed(data) {
  const code = (data && data.error) || 'failed';
  const known = ['busy', 'full', 'session', 'failed', 'empty', 'room', 'sessions', 'changed',
    'destination'];
  say(code === 'settings' ? t('settings', { d: data.detail }) : t(known.includes(code) ? code : 'failed'), true);
  $('retry').hidden = code !== 'busy' && code !== 'failed';
}

async function imageUrl(path) {
  const response = await fetch(path, { credentials: 'same-origin' });
  return URL.createObjectURL(await response.blob());
}

function pageBlob(page) {
  if (!state.blobs.has(page.id)) {
    state.blobs.set(page.id, fetch('/api/pages/' + page.id, { credentials: 'same-origin' })
      .then((response) => response.blob()));
  }
  return state.blobs.get(page.id);
}

// The page as it is shown: its picture turned as the page is. The server keeps the scanned file
// and the turn beside it, so the turned picture is drawn here.
function shownUrl(page) {
  const key = page.id + ':' + page.turn;
  if (!state.shown.has(key)) {
    state.shown.set(key, (async () => {
      const blob = await pageBlob(page);
      if (!page.turn) return URL.createObjectURL(blob);
      const picture = await createImageBitmap(blob);
      const quarter = page.turn % 2 === 1;
      const canvas = document.createElement('canvas');
      canvas.width = quarter ? picture.height : picture.width;
      canvas.height = quarter ? picture.width : picture.height;
      const context = canvas.getContext('2d');
      context.translate(canvas.width / 2, canvas.height / 2);
      context.rotate((page.turn * Math.PI) / 2);
      context.drawImage(picture, -picture.width / 2, -picture.height / 2);
      picture.close();
      const turned = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
      return URL.createObjectURL(turned);
    })());
  }
  return state.shown.get(key);
}

// Lets go of what pages no longer in the document, or no longer at that turn, held.
function forgetGonePages() {
  const current = new Map(state.pages.map((p) => [p.id, p]));
  for (const [key, url] of state.shown) {
    const [id, turn] = key.split(':').map(Number);
    if (!current.has(id) || current.get(id).turn !== turn) {
      url.then((u) => URL.revokeObjectURL(u));
      state.shown.delete(key);
    }
  }
  for (const id of state.blobs.keys()) {
    if (!current.has(id)) state.blobs.delete(id);
  }
}

function selectedIndex() {
  return state.pages.findIndex((p) => p.id === state.selected);
}

async function showPages(pages) {
  state.pages = pages;
  if (selectedIndex() < 0) {
    state.selected = pages.length ? pages[pages.length - 1].id : null;
  }
  forgetGonePages();
  $('result').hidden = pages.length === 0;
  $('download').hidden = pages.length === 0;
  $('share').hidden = pages.length === 0 || !state.canShare;
  $('send-tools').hidden = pages.length === 0 || !state.destinations.length;
  $('page-count').textContent = pages.length === 1 ? t('onePage') : t('pages', { n: pages.length });
  const urls = await Promise.all(pages.map(shownUrl));
  // A newer list came while these pictures were made: it is drawn instead.
  if (state.pages !== pages) return;
  const thumbnails = $('thumbnails');
  const hadFocus = thumbnails.contains(document.activeElement);
  thumbnails.replaceChildren();
  pages.forEach((page, index) => {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'thumb';
    item.setAttribute('role', 'option');
    item.dataset.id = page.id;
    const chosen = page.id === state.selected;
    item.setAttribute('aria-selected', String(chosen));
    item.tabIndex = chosen ? 0 : -1;
    const img = document.createElement('img');
    img.src = urls[index];
    img.alt = '';
    img.draggable = false;
    const number = document.createElement('span');
    number.textContent = String(index + 1);
    item.append(img, number);
    item.setAttribute('aria-label', t('pageN', { n: index + 1 }));
    thumbnails.append(item);
  });
  state.drawn = pages;
  showSelected(hadFocus);
}

function showSelected(focus) {
  const index = selectedIndex();
  for (const item of $('thumbnails').children) {
    const chosen = Number(item.dataset.id) === state.selected;
    item.setAttribute('aria-selected', String(chosen));
    item.tabIndex = chosen ? 0 : -1;
    if (chosen && focus) item.focus();
  }
  $('move-back').disabled = index <= 0;
  $('move-on').disabled = index < 0 || index === state.pages.length - 1;
  if (index < 0) {
    $('page').removeAttribute('src');
    return;
  }
  const page = state.pages[index];
  shownUrl(page).then((url) => {
    if (state.selected === page.id) {
      $('page').src = url;
      $('page').alt = t('pageN', { n: index + 1 });
    }
  });
  if ($('viewer').open) showInViewer();
}

// An edit's answer: the pages as the server has them now.
async function edited(answer) {
  if (answer.status === 200 || (answer.status === 409 && answer.data.pages)) {
    await showPages(answer.data.pages);
    if (answer.status === 409) failed(answer.data);
    return;
  }
  failed(answer.data);
}

async function turnSelected(quarters) {
  if (state.selected === null) return;
  await edited(await api('POST', '/api/pages/' + state.selected + '/turn',
    new URLSearchParams({ quarters })));
}

async function deleteSelected() {
  const index = selectedIndex();
  if (index < 0) return;
  const neighbour = state.pages[index + 1] || state.pages[index - 1];
  const answer = await api('DELETE', '/api/pages/' + state.selected);
  if (answer.status === 200) state.selected = neighbour ? neighbour.id : null;
  await edited(answer);
}

// Puts the page of `id` at `to` (from 0) in the document.
async function movePage(id, to) {
  const ids = state.pages.map((p) => p.id);
  const from = ids.indexOf(id);
  if (from < 0 || to < 0 || to >= ids.length || to === from) return;
  ids.splice(to, 0, ids.splice(from, 1)[0]);
  await edited(await api('POST', '/api/pages/order', new URLSearchParams({ ids: ids.join(',') })));
}

function watchPages() {
  const thumbnails = $('thumbnails');
  let drag = null;
  const itemAt = (event) => event.target.closest && event.target.closest('.thumb');
  // Where among the pages a pointer at this point would put the page dragged.
  const dropIndex = (x, y) => {
    const items = [...thumbnails.children];
    let index = items.length - 1;
    for (let i = 0; i < items.length; i++) {
      const box = items[i].getBoundingClientRect();
      if (y < box.top) { index = Math.max(0, i - 1); break; }
      if (y <= box.bottom && x < box.left + box.width / 2) { index = i; break; }
      if (y <= box.bottom && x <= box.right) { index = i; break; }
    }
    return index;
  };
  const markDrop = (index) => {
    [...thumbnails.children].forEach((item, i) => item.classList.toggle('drop', i === index));
  };
  thumbnails.addEventListener('pointerdown', (event) => {
    const item = itemAt(event);
    if (!item || event.button !== 0) return;
    drag = { id: Number(item.dataset.id), x: event.clientX, y: event.clientY, moving: false };
    item.setPointerCapture(event.pointerId);
  });
  thumbnails.addEventListener('pointermove', (event) => {
    if (!drag) return;
    if (!drag.moving && Math.hypot(event.clientX - drag.x, event.clientY - drag.y) < 8) return;
    drag.moving = true;
    thumbnails.classList.add('dragging');
    markDrop(dropIndex(event.clientX, event.clientY));
  });
  const finish = async (event, dropped) => {
    if (!drag) return;
    const { id, moving } = drag;
    drag = null;
    thumbnails.classList.remove('dragging');
    markDrop(-1);
    if (moving && dropped) {
      await movePage(id, dropIndex(event.clientX, event.clientY));
    } else if (!moving && dropped) {
      state.selected = id;
      showSelected(true);
      openViewer();
    }
  };
  thumbnails.addEventListener('pointerup', (event) => finish(event, true));
  thumbnails.addEventListener('pointercancel', (event) => finish(event, false));
  // A click the keyboard makes (Enter, Space) opens the page as a pointer's does.
  thumbnails.addEventListener('click', (event) => {
    const item = itemAt(event);
    if (item && event.detail === 0) {
      state.selected = Number(item.dataset.id);
      showSelected(true);
      openViewer();
    }
  });
  thumbnails.addEventListener('keydown', async (event) => {
    const index = selectedIndex();
    if (index < 0) return;
    const step = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 }[event.key];
    if (step && event.shiftKey) {
      event.preventDefault();
      await movePage(state.selected, index + step);
      showSelected(true);
    } else if (step) {
      event.preventDefault();
      const next = state.pages[index + step];
      if (next) {
        state.selected = next.id;
        showSelected(true);
      }
    } else if (event.key === 'Delete' || event.key === 'Backspace') {
      event.preventDefault();
      await deleteSelected();
      showSelected(true);
    }
  });
  $('turn-left').addEventListener('click', () => turnSelected(3));
  $('turn-right').addEventListener('click', () => turnSelected(1));
  $('move-back').addEventListener('click', () => movePage(state.selected, selectedIndex() - 1));
  $('move-on').addEventListener('click', () => movePage(state.selected, selectedIndex() + 1));
  $('delete-page').addEventListener('click', deleteSelected);
  $('page').addEventListener('click', openViewer);
}

function showInViewer() {
  const index = selectedIndex();
  if (index < 0) {
    $('viewer').close();
    return;
  }
  $('viewer-caption').textContent = t('pageOf', { n: index + 1, m: state.pages.length });
  $('viewer-back').disabled = index === 0;
  $('viewer-on').disabled = index === state.pages.length - 1;
  const page = state.pages[index];
  shownUrl(page).then((url) => {
    if (state.selected === page.id) $('viewer-image').src = url;
  });
}

function openViewer() {
  if (selectedIndex() < 0) return;
  showInViewer();
  if (!$('viewer').open) $('viewer').showModal();
}

function watchViewer() {
  const step = (by) => {
    const next = state.pages[selectedIndex() + by];
    if (next) {
      state.selected = next.id;
      showSelected(false);
    }
  };
  $('viewer-back').addEventListener('click', () => step(-1));
  $('viewer-on').addEventListener('click', () => step(1));
  $('viewer-close').addEventListener('click', () => $('viewer').close());
  $('viewer').addEventListener('keydown', (event) => {
    if (event.key === 'ArrowLeft') step(-1);
    if (event.key === 'ArrowRight') step(1);
  });
}

function documentPath() {
  if ($('format').value === 'pdf') return '/api/document?format=pdf';
  return '/api/document?format=image' + (state.selected !== null ? '&page=' + state.selected : '');
}

function download() {
  const link = document.createElement('a');
  link.href = documentPath();
  // The server names the file by the date and time.
  link.download = '';
  document.body.append(link);
  link.click();
  link.remove();
  say(t('downloaded'));
}

async function share() {
  const response = await fetch(documentPath(), { credentials: 'same-origin' });
  const blob = await response.blob();
  const named = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '');
  const file = new File([blob], named ? named[1] : 'scan', { type: blob.type });
  try {
    await navigator.share({ files: [file] });
  } catch (error) {
    // The person closed the share sheet.
  }
}

// "New document" is the only way to drop pages, and it asks first.
function askForNewDocument() {
  if (!state.pages.length) return;
  $('confirm-text').textContent = t('dropPages', { n: state.pages.length });
  $('confirm-new').showModal();
}

async function clearDocument() {
  $('confirm-new').close();
  const { data } = await api('DELETE', '/api/pages');
  state.selected = null;
  await showPages(data.pages || []);
  say('');
  showSettings();
}

function showLogin() {
  $('scan-page').hidden = true;
  $('logout').hidden = true;
  $('user').hidden = true;
  $('login').hidden = false;
  $('login-submit').disabled = false;
  $('login-user').focus();
}

function watchLogin() {
  $('login').addEventListener('submit', async (event) => {
    event.preventDefault();
    const message = $('login-message');
    message.classList.remove('warn');
    message.textContent = t('checking');
    $('login-submit').disabled = true;
    let answer;
    try {
      const response = await fetch('/api/login', {
        method: 'POST', credentials: 'same-origin',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ user: $('login-user').value, password: $('login-password').value }).toString(),
      });
      answer = { status: response.status, data: await response.json() };
    } catch (error) {
      answer = { status: 0, data: {} };
    }
    $('login-submit').disabled = false;
    if (answer.status === 200) {
      $('login-password').value = '';
      message.textContent = '';
      $('login').hidden = true;
      await opened(answer.data);
      return;
    }
    message.classList.add('warn');
    message.textContent = answer.status === 401 ? t('loginFailed')
      : answer.status === 429 ? t('loginWait', { n: answer.data.seconds || 1 })
        : answer.status === 503 ? t('loginBusy') : t('unreachable');
  });
  $('logout').addEventListener('click', async () => {
    await api('POST', '/api/end');
    state.token = '';
    state.pages = [];
    forgetGonePages();
    showLogin();
  });
}

// The administrator's destinations: one is named on the button, several are chosen from.
async function loadDestinations() {
  let answer;
  try {
    answer = await api('GET', '/api/destinations');
  } catch (error) {
    return;
  }
  state.destinations = (answer.status === 200 && answer.data.destinations) || [];
  fill($('destination'), state.destinations.map((d) => [d, d]));
  const one = state.destinations.length === 1;
  $('destination').hidden = one;
  $('send').textContent = one ? t('sendToOne', { d: state.destinations[0] }) : t('sendTo');
  $('send-tools').hidden = !state.pages.length || !state.destinations.length;
}

// Hands the document to the chosen destination and follows the send until it is done.
async function send() {
  const destination = $('destination').value;
  if (!destination || state.busy) return;
  state.lastAction = send;
  $('retry').hidden = true;
  $('send').disabled = true;
  say(t('sending', { d: destination }));
  try {
    let answer = await api('POST', '/api/send', new URLSearchParams({ destination }));
    if (answer.status !== 202) {
      failed(answer.data);
      return;
    }
    while (answer.data.send && answer.data.send.state === 'sending') {
      await sleep(300);
      answer = await api('GET', '/api/send');
    }
    const outcome = answer.data.send || { state: 'failed', message: '' };
    const values = { d: destination, m: outcome.message };
    if (outcome.state === 'sent') {
      say(t('sent', values));
      state.lastAction = null;
    } else {
      say(t(outcome.state === 'refused' ? 'sendRefused' : 'sendFailed', values), true);
      $('retry').hidden = false;
    }
  } catch (error) {
    say(t('unreachable'), true);
    $('retry').hidden = false;
  } finally {
    $('send').disabled = false;
  }
}

// The session is open: the page shows its pages, a scan under way, and the scanners.
async function opened(session) {
  state.token = session.token;
  state.login = !!session.login;
  $('scan-page').hidden = false;
  $('logout').hidden = !state.login;
  $('user').hidden = !state.login;
  $('user').textContent = session.user || '';
  await showPages(session.pages || []);
  await loadDestinations();
  await loadScanners();
  const progress = await api('GET', '/api/scan');
  if (progress.status === 200 && progress.data.state === 'scanning') {
    await follow(null);
  }
}

async function start() {
  document.documentElement.lang = texts === TEXTS.ru ? 'ru' : 'en';
  document.title = t('title');
  for (const element of document.querySelectorAll('[data-t]')) {
    element.textContent = t(element.dataset.t);
  }
  state.canShare = !!(navigator.canShare && navigator.canShare({ files: [new File([''], 'scan.pdf', { type: 'application/pdf' })] }));
  watchArea();
  watchPages();
  watchViewer();
  watchLogin();
  $('scanner').addEventListener('change', showSettings);
  $('source').addEventListener('change', showSettings);
  $('searchable').addEventListener('change', showSettings);
  $('preview').addEventListener('click', () => scan('preview'));
  $('scan').addEventListener('click', () => scan('add'));
  $('download').addEventListener('click', download);
  $('share').addEventListener('click', share);
  $('send').addEventListener('click', send);
  $('clear').addEventListener('click', askForNewDocument);
  $('confirm-keep').addEventListener('click', () => $('confirm-new').close());
  $('confirm-drop').addEventListener('click', clearDocument);
  $('retry').addEventListener('click', () => state.lastAction && state.lastAction());
  let session;
  try {
    session = await api('GET', '/api/session');
  } catch (error) {
    say(t('unreachable'), true);
    return;
  }
  if (session.status === 401) return;
  if (session.status !== 200) {
    failed(session.data);
    return;
  }
  await opened(session.data);
}

start();
