// A fake browser window for the scene page's inline script: a 2D context
// that records every call with the state, clips and transform it was made in,
// image, audio and video elements that load when told, a frame queue and a
// clock moved by hand, and a seeded Math.random.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const html = readFileSync(process.env.VELMORA_SCENE_PAGE, 'utf8');
const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)];
if (scripts.length !== 1) throw new Error('the page should carry exactly one inline script');
export const pageScript = scripts[0][1];

// [a, b, c, d, e, f] as in setTransform.
const multiply = (m, n) => [
  m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],
  m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3],
  m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5],
];
export const apply = (m, x, y) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];

function fakeContext(canvas) {
  const calls = [];
  let state = { globalAlpha: 1, globalCompositeOperation: 'source-over', fillStyle: '#000', filter: 'none',
    font: '', textAlign: 'start', textBaseline: 'alphabetic', clips: 0, m: [1, 0, 0, 1, 0, 0] };
  const stack = [];
  const record = (op, args) => calls.push({ op, args, ...state, m: [...state.m] });
  const ctx = {
    canvas, calls,
    save() { stack.push({ ...state, m: [...state.m] }); },
    restore() { if (stack.length) state = stack.pop(); },
    setTransform(a, b, c, d, e, f) { state.m = [a, b, c, d, e, f]; },
    translate(x, y) { state.m = multiply(state.m, [1, 0, 0, 1, x, y]); },
    scale(x, y) { state.m = multiply(state.m, [x, 0, 0, y, 0, 0]); },
    rotate(r) { state.m = multiply(state.m, [Math.cos(r), Math.sin(r), -Math.sin(r), Math.cos(r), 0, 0]); },
  };
  for (const key of ['globalAlpha', 'globalCompositeOperation', 'fillStyle', 'filter', 'font', 'textAlign', 'textBaseline'])
    Object.defineProperty(ctx, key, { get: () => state[key], set: (v) => { state[key] = v; } });
  for (const op of ['drawImage', 'fillRect', 'clearRect', 'fillText', 'arc', 'fill', 'beginPath', 'rect'])
    ctx[op] = (...args) => record(op, args);
  // `clips` counts the clips in force, so one left behind shows in later calls.
  ctx.clip = (...args) => { record('clip', args); state.clips++; };
  return ctx;
}

class FakeElement {
  constructor(tag) {
    this.tagName = tag.toUpperCase();
    this.attributes = {};
    this.listeners = {};
    this.children = [];
    this.paused = true;
    this.muted = false;
    this.volume = 1;
    this.plays = 0;
  }
  setAttribute(k, v) { this.attributes[k] = String(v); }
  getAttribute(k) { return this.attributes[k] ?? null; }
  addEventListener(type, cb) { (this.listeners[type] ||= []).push(cb); }
  appendChild(c) { this.children.push(c); return c; }
  fire(type) { for (const cb of this.listeners[type] || []) cb({ type }); }
  play() { this.paused = false; this.plays++; return Promise.resolve(); }
  pause() { this.paused = true; }
  getContext() { return (this.context ||= fakeContext(this)); }
}

// Starts the page on `scene` (undefined: no document). Options: the view's
// size and pixel ratio, the engine's registration functions, a Date class.
export function startPage(scene, { width = 1920, height = 1080, dpr = 1, engine = {}, DateClass, seed = 7 } = {}) {
  const elements = [];
  const byId = { stage: new FakeElement('canvas'), 'hidden-media': new FakeElement('div') };
  const document = {
    getElementById: (id) => byId[id] || null,
    createElement: (tag) => { const el = new FakeElement(tag); elements.push(el); return el; },
  };
  let clock = 1000;
  let queued = [];
  let state = seed;
  const random = () => { state = (state * 1103515245 + 12345) % 2147483648; return state / 2147483648; };
  const win = {
    document, innerWidth: width, innerHeight: height, devicePixelRatio: dpr,
    performance: { now: () => clock },
    Math: Object.assign(Object.create(Math), { random }),
    addEventListener() {},
    requestAnimationFrame(cb) { queued.push(cb); return queued.length; },
    ...engine,
  };
  win.Date = DateClass || Date;
  if (scene !== undefined) win.__VELMORA_SCENE__ = scene;
  win.window = win;
  vm.runInContext(pageScript, vm.createContext(win));
  const stage = byId.stage.getContext();
  return {
    win, elements, stage,
    hidden: byId['hidden-media'],
    // Loads every image and video created so far, at their own sizes.
    load(w = 64, h = 64) {
      for (const el of elements) {
        if (el.tagName === 'IMG' && !el.loaded) { el.loaded = true; el.naturalWidth = w; el.naturalHeight = h; el.fire('load'); }
        if (el.tagName === 'VIDEO' && !el.loaded) { el.loaded = true; el.videoWidth = w; el.videoHeight = h; el.fire('loadeddata'); }
      }
    },
    // Moves the clock by `ms`, serves the frame requested, and gives the
    // stage calls that frame made.
    frame(ms) {
      clock += ms;
      const due = queued;
      queued = [];
      const from = stage.calls.length;
      for (const cb of due) cb(clock);
      return stage.calls.slice(from);
    },
    pendingFrames: () => queued.length,
    byTag: (tag) => elements.filter((e) => e.tagName === tag.toUpperCase()),
  };
}

// A frame's calls of one kind.
export const ops = (calls, op) => calls.filter((c) => c.op === op);
