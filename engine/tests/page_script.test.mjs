// The page script in a fake window: frame-rate limiter, property listener,
// audio mute, listener registrations and the frame guard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(process.env.VELMORA_PAGE_SCRIPT, 'utf8');

// A window with its own frames and timers, moved by hand.
function fakeWindow({ top = true, language = 'ko-KR', elements = [] } = {}) {
  const frames = new Map();
  const timers = new Map();
  let nextFrame = 1;
  let nextTimer = 1;
  let now = 0;
  const posted = [];
  const win = {
    navigator: { language },
    document: { querySelectorAll: () => elements },
    webkit: { messageHandlers: { velmoraBridge: { postMessage: (m) => posted.push(m) } } },
    requestAnimationFrame(cb) { const id = nextFrame++; frames.set(id, cb); return id; },
    cancelAnimationFrame(id) { frames.delete(id); },
    setTimeout(cb, ms) { const id = nextTimer++; timers.set(id, { cb, at: now + ms }); return id; },
    clearTimeout(id) { timers.delete(id); },
    Object, Array, JSON, isFinite,
  };
  win.window = win;
  win.top = top ? win : {};
  const context = vm.createContext(win);
  const run = (parameters) => vm.runInContext(source, context)(...parameters);
  return {
    win, posted, run,
    // Fires the timers due within `ms`, then serves the frames requested so far.
    advance(ms) {
      now += ms;
      for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at))
        if (t.at <= now) { timers.delete(id); t.cb(); }
    },
    frame() {
      const due = [...frames];
      frames.clear();
      for (const [, cb] of due) cb(now);
    },
    pendingFrames: () => frames.size,
    pendingTimers: () => timers.size,
    eval: (code) => vm.runInContext(code, context),
  };
}

test('the limiter runs only the last callback of an interval', () => {
  const w = fakeWindow();
  w.run(['auto', 12]);
  const ran = [];
  w.win.requestAnimationFrame(() => ran.push(1));
  w.win.requestAnimationFrame(() => ran.push(2));
  const id = w.win.requestAnimationFrame((t) => ran.push(['third', t]));
  assert.equal(w.pendingTimers(), 1);
  w.advance(50);
  w.frame();
  assert.deepEqual(ran, []);
  w.advance(40);  // 1000 / 12 ms have passed
  w.frame();
  assert.deepEqual(ran, [['third', 90]]);
  assert.equal(typeof id, 'number');
});

test('setFrameRate(0) serves the waiting callback on the next frame, then passes calls through', () => {
  const w = fakeWindow();
  w.run(['auto', 12]);
  const ran = [];
  w.win.requestAnimationFrame(() => ran.push('waiting'));
  w.win.velmora.setFrameRate(0);
  assert.equal(w.pendingTimers(), 0);
  w.frame();
  assert.deepEqual(ran, ['waiting']);
  w.win.requestAnimationFrame(() => ran.push('direct'));
  assert.equal(w.pendingTimers(), 0);
  w.frame();
  assert.deepEqual(ran, ['waiting', 'direct']);
});

test('cancelling the pending request drops it and its timer', () => {
  const w = fakeWindow();
  w.run(['auto', 10]);
  const ran = [];
  const id = w.win.requestAnimationFrame(() => ran.push('x'));
  w.win.cancelAnimationFrame(id);
  assert.equal(w.pendingTimers(), 0);
  w.advance(200);
  w.frame();
  assert.deepEqual(ran, []);
});

test('a listener set before any value gets the defaults, in order', () => {
  const w = fakeWindow();
  w.run(['alwaysActive', 24]);
  assert.equal(w.win.velmora.powerPolicy, 'alwaysActive');
  const calls = [];
  w.win.wallpaperPropertyListener = {
    applyGeneralProperties: (g) => calls.push(['general', { ...g }]),
    applyUserProperties: (p) => calls.push(['user', p]),
    setPaused: (p) => calls.push(['paused', p]),
  };
  assert.deepEqual(JSON.parse(JSON.stringify(calls)), [
    ['general', { fps: 24, volume: 0, language: 'ko-KR' }],
    ['user', {}],
    ['paused', false],
  ]);
  assert.ok(Object.getOwnPropertyDescriptor(w.win, 'wallpaperPropertyListener').enumerable);
});

test('properties are wrapped and replaced, general values merged, listener exceptions swallowed', () => {
  const w = fakeWindow();
  w.run(['auto', 12]);
  const seen = [];
  w.win.wallpaperPropertyListener = {
    applyUserProperties: (p) => { seen.push(JSON.stringify(p)); throw new Error('page bug'); },
    applyGeneralProperties: (g) => seen.push(JSON.stringify(g)),
  };
  seen.length = 0;
  w.eval(`window.velmora && window.velmora._applyProperties && window.velmora._applyProperties(` +
         `{"color":"1 0 0","count":5,"plain":{"type":"text"},"given":{"value":3},"list":[1],"none":null})`);
  w.eval(`window.velmora._applyProperties({"only":1})`);
  w.eval(`window.velmora._applyGeneral({"fps":30})`);
  w.eval(`window.velmora._applyGeneral({"volume":80})`);
  assert.deepEqual(seen.map((s) => JSON.parse(s)), [
    { color: { value: '1 0 0' }, count: { value: 5 }, plain: { value: { type: 'text' } }, given: { value: 3 },
      list: { value: [1] }, none: { value: null } },
    { only: { value: 1 } },
    { fps: 30, volume: 0, language: 'ko-KR' },
    { fps: 30, volume: 80, language: 'ko-KR' },
  ]);
  // A later listener gets what is cached now.
  let replayed;
  w.win.wallpaperPropertyListener = { applyUserProperties: (p) => { replayed = p; } };
  assert.deepEqual(JSON.parse(JSON.stringify(replayed)), { only: { value: 1 } });
});

test('audio mute spares elements marked data-velmora-muted', () => {
  const marked = { dataset: { velmoraMuted: '1' }, muted: true, volume: 1 };
  const plain = { dataset: {}, muted: true, volume: 1 };
  const w = fakeWindow({ elements: [marked, plain] });
  w.run(['auto', 12]);
  w.eval('window.velmora._setAudioMuted(false, 0.800)');
  assert.deepEqual([marked.muted, plain.muted, plain.volume], [true, false, 0.8]);
  w.eval('window.velmora._setAudioMuted(true, 7)');
  assert.deepEqual([marked.muted, plain.muted, plain.volume], [true, true, 1]);
  w.eval('window.velmora._setAudioMuted(false, NaN)');
  assert.deepEqual([plain.muted, plain.volume], [false, 1]);
});

test('registrations post, media listeners get the last value at once', () => {
  const w = fakeWindow();
  w.run(['auto', 12]);
  const bars = [];
  const cb = (b) => bars.push(b);
  w.win.wallpaperRegisterAudioListener(cb);
  w.win.wallpaperRegisterAudioListener(cb);
  w.win.wallpaperRegisterAudioListener('not a function');
  w.win.velmora._dispatchAudio([1, 2]);
  w.win.velmora._dispatchAudio('no array');
  assert.equal(bars.length, 2);
  w.win.velmora._dispatchMediaStatus({ enabled: true });
  const statuses = [];
  w.win.wallpaperRegisterMediaStatusListener((s) => statuses.push(s));
  w.win.wallpaperRegisterMediaThumbnailListener(() => statuses.push('thumbnail'));
  assert.deepEqual(statuses, [{ enabled: true }]);
  assert.deepEqual(JSON.parse(JSON.stringify(w.posted)), [
    { type: 'audioListener', registered: true },
    { type: 'audioListener', registered: true },
    { type: 'mediaListener', registered: true },
    { type: 'mediaListener', registered: true },
  ]);
  assert.equal(w.win.wallpaperMediaIntegration.PLAYBACK_PAUSED, 2);
});

test('a posting path that is missing or throws is silent', () => {
  const w = fakeWindow();
  w.win.webkit = { messageHandlers: { velmoraBridge: { postMessage: () => { throw new Error('x'); } } } };
  w.run(['auto', 12]);
  w.win.wallpaperRegisterAudioListener(() => {});
  delete w.win.webkit;
  w.win.wallpaperRegisterMediaPlaybackListener(() => {});
});

test('a sub-frame gets no page API', () => {
  const w = fakeWindow({ top: false });
  const raf = w.win.requestAnimationFrame;
  w.run(['auto', 12]);
  assert.equal(w.win.velmora, undefined);
  assert.equal(w.win.requestAnimationFrame, raf);
  assert.equal(w.win.wallpaperRegisterAudioListener, undefined);
});

test('an existing window.velmora is kept and extended', () => {
  const w = fakeWindow();
  const own = { cursor() {} };
  w.win.velmora = own;
  w.run(['auto', 0]);
  assert.equal(w.win.velmora, own);
  assert.equal(typeof own.setFrameRate, 'function');
});
