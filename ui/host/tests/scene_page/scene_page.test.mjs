// The scene page's runtime in a fake window: property values, sounds,
// particles, sprites, text, the frame limiter, mirroring, the empty view,
// objects drawn after one another, pause, parallax and the engine listeners
// it registers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, ops, apply } from './fake_page.mjs';

const ORTHO = { width: 1920, height: 1080 };
const bind = (user, condition) => (condition === undefined ? { user } : { user, condition });

function sceneOf(objects, extra = {}) {
  return { clearColor: [0, 0, 0], ortho: ORTHO, parallaxAmount: 0.08, audioReactive: false, mediaReactive: false,
    properties: {}, objects, sounds: [], ...extra };
}

function textObject(fields = {}) {
  return { kind: 'text', name: 'text', visible: true, visibleBind: null, origin: [960, 540, 0], scale: [1, 1, 1],
    angles: [0, 0, 0], parallaxDepth: [0, 0, 0], alpha: 1, alphaBind: null, color: [255, 255, 255], colorBind: null,
    text: 'hello', textBind: null, pointsize: 36, horizontalalign: 'center', blendMode: 'normal', ...fields };
}

function imageObject(fields = {}) {
  return { kind: 'image', name: 'layer', visible: true, visibleBind: null, origin: [960, 540, 0], size: [0, 0, 0],
    scale: [1, 1, 1], angles: [0, 0, 0], parallaxDepth: [0, 0, 0], alpha: 1, alphaBind: null, color: [255, 255, 255],
    colorBind: null, blendMode: 'normal', texture: { src: 'assets/a.png', isVideo: false, width: 64, height: 64 },
    textureBind: null, effects: [], ...fields };
}

function particleObject(config = {}, fields = {}) {
  return { kind: 'particle', name: 'particle', visible: true, visibleBind: null, origin: [960, 540, 0],
    scale: [1, 1, 1], angles: [0, 0, 0], parallaxDepth: [0, 0, 0], alpha: 1, alphaBind: null, color: [255, 255, 255],
    colorBind: null, blendMode: 'additive', texture: null,
    particleConfig: { maxCount: 150, startTime: 1.5, emitters: [{ rate: 20 }], initializers: [], operators: [],
      defaultSize: 18, defaultColor: [255, 255, 255], audioReactive: false, ...config }, ...fields };
}

const effect = (name, fields = {}) => ({ name, visible: true, visibleBind: null, speed: 1, speedBind: null,
  strength: 1, strengthBind: null, ...fields });

// A page with user properties set as the engine sets them, drawn once.
function drawnWith(objects, values, extra, dpr = 1) {
  const page = startPage(sceneOf(objects, extra), { dpr });
  const wrapped = Object.fromEntries(Object.entries(values).map(([k, v]) => [k, { value: v }]));
  page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
  page.win.wallpaperPropertyListener.applyUserProperties(wrapped);
  page.load();
  return { page, calls: page.frame(16) };
}

// Particle positions in view pixels, as drawn (circles: no texture): the
// centre of the arc through the transform it was drawn in.
const particleSpots = (calls) => ops(calls, 'arc').map((c) => apply(c.m, c.args[0], c.args[1])
  .map((v) => Math.round(v * 1000) / 1000));

test('a boolean Bind compares text forms with a condition and follows truthiness without one', () => {
  const cases = [
    [bind('p', '2'), 2, true], [bind('p', '2'), '2', true], [bind('p', '2'), '02', false],
    [bind('p', 2), '2', true], [bind('p', ''), 0, false],
    [bind('p'), '0', true], [bind('p'), 0, false], [bind('p'), false, false], [bind('p'), 'no', true],
    [bind('other'), 0, true],  // no value: the fallback
  ];
  for (const [visibleBind, value, shown] of cases) {
    const { calls } = drawnWith([textObject({ visibleBind })], { p: value });
    assert.equal(ops(calls, 'fillText').length, shown ? 1 : 0, JSON.stringify([visibleBind, value]));
  }
  // The fallback is false when the object itself is not visible.
  const { calls } = drawnWith([textObject({ visible: false, visibleBind: bind('missing') })], {});
  assert.equal(ops(calls, 'fillText').length, 0);
});

test('a bound colour reads unit and byte texts and falls back to the object colour', () => {
  const cases = [
    ['0.5 0.5 1', 'rgb(128,128,255)'], ['255,0,0', 'rgb(255,0,0)'], [' 10, 20  30 ', 'rgb(10,20,30)'],
    ['300 -4 7', 'rgb(255,0,7)'], ['red', 'rgb(1,2,3)'], ['1 2', 'rgb(1,2,3)'], ['1 2 x', 'rgb(1,2,3)'],
    [7, 'rgb(1,2,3)'],
  ];
  for (const [value, colour] of cases) {
    const { calls } = drawnWith([textObject({ color: [1, 2, 3], colorBind: bind('c') })], { c: value });
    assert.equal(ops(calls, 'fillText')[0].fillStyle, colour, String(value));
  }
  const { calls } = drawnWith([textObject({ color: undefined, colorBind: bind('c') })], { c: 'red' });
  assert.equal(ops(calls, 'fillText')[0].fillStyle, 'rgb(255,255,255)');
});

test('bound values changed between frames show at the next frame, and the own values come back without them', () => {
  const page = startPage(sceneOf([textObject({ color: [1, 2, 3], colorBind: bind('c'), alphaBind: bind('a') })]));
  const listener = page.win.wallpaperPropertyListener;
  listener.applyGeneralProperties({ fps: 0 });
  const steps = [
    [{}, 'rgb(1,2,3)', 1], [{ c: '255,0,0', a: 0.5 }, 'rgb(255,0,0)', 0.5], [{ c: '0 0 1', a: '0.25' }, 'rgb(0,0,255)', 0.25],
    [{ c: 'red', a: 'x' }, 'rgb(1,2,3)', 1], [{ c: null, a: null }, 'rgb(1,2,3)', 1],
  ];
  for (const [values, colour, alpha] of steps) {
    listener.applyUserProperties(Object.fromEntries(Object.entries(values).map(([k, v]) => [k, { value: v }])));
    const [text] = ops(page.frame(16), 'fillText');
    assert.deepEqual([text.fillStyle, text.globalAlpha], [colour, alpha], JSON.stringify(values));
  }
});

test('a tinted image goes through the one tint canvas; an untinted one is drawn directly', () => {
  const { page, calls } = drawnWith([imageObject({ colorBind: bind('c') }), imageObject({ origin: [100, 100, 0] })],
    { c: '0.5 0.5 1' });
  const [tinted, plain] = ops(calls, 'drawImage');
  const image = page.byTag('img')[0];
  assert.equal(page.byTag('img').length, 1, 'one element per texture URL');
  assert.equal(plain.args[0], image);
  const tint = tinted.args[0];
  assert.equal(tint.tagName, 'CANVAS');
  assert.deepEqual([tint.width, tint.height], [64, 64]);
  const steps = tint.context.calls.map((c) => [c.op, c.globalCompositeOperation, c.op === 'fillRect' ? c.fillStyle : '']);
  assert.deepEqual(steps, [
    ['clearRect', 'source-over', ''], ['drawImage', 'source-over', ''], ['fillRect', 'multiply', 'rgb(128,128,255)'],
    ['drawImage', 'destination-in', ''],
  ]);
  // A huge layer is tinted at no more than 2048 a side, into the same canvas.
  page.win.wallpaperPropertyListener.applyUserProperties({});
  const big = drawnWith([imageObject({ size: [5000, 10, 0], colorBind: bind('c') })], { c: '0 0 0' });
  const canvas = ops(big.calls, 'drawImage')[0].args[0];
  assert.deepEqual([canvas.width, canvas.height], [2048, 10]);
});

test('an object is drawn the same whatever object was drawn before it', () => {
  const before = {
    text: textObject({ color: [9, 9, 9], horizontalalign: 'left', angles: [0, 0, 20] }),
    mirrored: imageObject({ size: [-100, 50, 0], blendMode: 'multiply' }),
    blurred: imageObject({ effects: [effect('blur')], alpha: 0.3 }),
    scrolling: imageObject({ effects: [effect('scroll')], origin: [300, 300, 0] }),
    dots: particleObject({ initializers: [{ name: 'rotationrandom' }] }, { origin: [100, 900, 0], alpha: 0.5 }),
    sparks: particleObject({}, { texture: { src: 'assets/spark.png', isVideo: false, width: 32, height: 32 } }),
  };
  const after = {
    text: textObject({ origin: [500, 200, 0] }),
    image: imageObject({ origin: [1500, 700, 0] }),
    turned: imageObject({ angles: [0, 0, 45], blendMode: 'screen' }),
    waving: imageObject({ effects: [effect('waterwave')] }),
  };
  const look = (c) => [c.op, c.args.slice(1), c.m, c.globalAlpha, c.globalCompositeOperation, c.filter, c.clips,
    ...(c.op === 'fillText' ? [c.fillStyle, c.font, c.textAlign, c.textBaseline] : [])];
  for (const [name, object] of Object.entries(after)) {
    const alone = drawnWith([object], {}, {}, 2).calls.slice(1).map(look);
    for (const [first, earlier] of Object.entries(before)) {
      const calls = drawnWith([earlier, object], {}, {}, 2).calls.map(look);
      assert.deepEqual(calls.slice(calls.length - alone.length), alone, `${name} after ${first}`);
    }
  }
});

test('particles of a tint colour are drawn from the tint canvas, white ones from the texture', () => {
  const texture = { src: 'assets/spark.png', isVideo: false, width: 32, height: 32 };
  const colour = (min, max) => [{ name: 'colorrandom', min, max }];
  const cases = [
    [{ defaultColor: [200, 100, 50] }, ['CANVAS']],
    [{ defaultColor: [252, 252, 255] }, ['IMG']],
    [{ initializers: colour('0.99 0.99 0.99', '1 1 1') }, ['IMG']],
    [{ defaultColor: [10, 10, 10], initializers: colour('1 1 1', '1 1 1') }, ['IMG']],
    [{ initializers: colour('0.5 1 1', '1 1 1') }, ['CANVAS', 'IMG']],
  ];
  for (const [config, sources] of cases) {
    const { calls } = drawnWith([particleObject(config, { texture })], {});
    const drawn = new Set(ops(calls, 'drawImage').map((c) => c.args[0].tagName));
    assert.deepEqual([...drawn].sort(), sources, JSON.stringify(config));
  }
});

test('blend modes map to composite operations', () => {
  const cases = [['additive', 'lighter'], ['AdditiveAlpha', 'lighter'], ['multiply', 'multiply'], ['Screen', 'screen'],
    ['lighten', 'lighten'], ['darken', 'darken'], ['translucent', 'source-over'], [undefined, 'source-over']];
  for (const [blendMode, op] of cases) {
    const { calls } = drawnWith([imageObject({ blendMode })], {});
    assert.equal(ops(calls, 'drawImage')[0].globalCompositeOperation, op, String(blendMode));
  }
});

test('sounds follow the volume, their Bind and the pause', () => {
  const page = startPage(sceneOf([], { sounds: [
    { src: 'assets/a.mp3', volume: 0.5, loop: true, visibleBind: null },
    { src: 'assets/b.mp3', volume: 1, loop: false, visibleBind: bind('music') },
  ] }));
  const [a, b] = page.byTag('audio');
  const listener = page.win.wallpaperPropertyListener;
  assert.deepEqual([a.src, a.loop, a.preload, a.autoplay, b.loop], ['assets/a.mp3', true, 'auto', true, false]);
  assert.ok(page.hidden.children.includes(a));
  assert.ok(a.muted && b.muted, 'volume 0 keeps every sound muted');
  listener.applyGeneralProperties({ volume: 50 });
  assert.deepEqual([a.muted, a.volume, a.paused], [false, 0.25, false]);
  assert.deepEqual([b.muted, b.volume], [false, 0.5]);
  listener.applyUserProperties({ music: { value: false } });
  assert.deepEqual([b.muted, b.paused, a.paused], [true, true, false]);
  page.win.velmora.pause();
  assert.deepEqual([a.muted, a.paused], [true, true]);
  listener.setPaused(false);
  listener.applyUserProperties({ music: { value: true } });
  assert.deepEqual([a.muted, a.paused, b.muted, b.paused], [false, false, false, false]);
  listener.applyGeneralProperties({ volume: 0.05 });
  assert.ok(a.muted && b.muted, 'a volume of at most 0.001 mutes');
});

test('videos are muted, marked for the engine, and pause with the page', () => {
  const page = startPage(sceneOf([imageObject({ texture: { src: 'assets/v.webm', isVideo: true, width: 8, height: 8 } })]));
  const [video] = page.byTag('video');
  assert.equal(video.getAttribute('data-velmora-muted'), '1');
  assert.ok(video.muted && video.loop && video.playsInline && video.autoplay);
  assert.ok(page.hidden.children.includes(video));
  page.win.velmora.pause();
  assert.equal(video.paused, true);
  page.win.velmora.resume();
  assert.equal(video.paused, false);
  // A bound texture URL ending in a video extension swaps in a video too.
  const swapped = drawnWith([imageObject({ textureBind: bind('t') })], { t: 'assets/clip.MOV' });
  assert.equal(swapped.page.byTag('video').length, 1);
  assert.equal(swapped.page.byTag('video')[0].src, 'assets/clip.MOV');
});

test('initializers: angular velocity turns particles without moving them; velocity moves them', () => {
  const run = (initializer) => {
    const page = startPage(sceneOf([particleObject({ emitters: [{ rate: 20, distancemax: [100, 100, 0] }],
      initializers: [{ name: 'lifetimerandom', min: 50, max: 50 }, initializer],
      operators: [{ name: 'movement' }, { name: 'angularmovement' }] })]));
    page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
    const first = page.frame(50);
    const second = page.frame(50);
    const n = ops(first, 'arc').length;
    return { before: particleSpots(first), after: particleSpots(second).slice(0, n),
      turnBefore: ops(first, 'arc').map((c) => c.m[1]), turnAfter: ops(second, 'arc').slice(0, n).map((c) => c.m[1]) };
  };
  const angular = run({ name: 'AngularVelocityRandom', min: '0 0 5', max: [0, 0, 8] });
  assert.deepEqual(angular.after, angular.before, 'no linear motion');
  assert.notDeepEqual(angular.turnAfter, angular.turnBefore, 'the particles turn');
  const linear = run({ name: 'velocityrandom' });
  assert.notDeepEqual(linear.after, linear.before);
  assert.deepEqual(linear.turnAfter, linear.turnBefore);
});

test('seeding counts and the alive cap', () => {
  const cases = [
    [{ emitters: [{ rate: 20 }], startTime: 1.5 }, 30],
    [{ emitters: [], startTime: 0 }, 30],  // 20 per second for 1.5 s
    [{ emitters: [{ rate: 0.1 }], startTime: 1 }, 1],
    [{ emitters: [{ rate: 100 }], startTime: 10, maxCount: 0 }, 150],
    [{ emitters: [{ rate: 100 }], startTime: 10, maxCount: 90 }, 90],
    [{ emitters: [{ rate: 1000 }], startTime: 10, maxCount: 5000 }, 400],
  ];
  const longLife = [{ name: 'lifetimerandom', min: 100, max: 100 }];
  for (const [config, seeded] of cases) {
    const page = startPage(sceneOf([particleObject({ ...config, initializers: longLife })]));
    page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
    page.win.velmora.pause();
    assert.equal(ops(page.frame(16), 'arc').length, seeded, JSON.stringify(config));
  }
  // Pre-roll drops particles whose age passed their life.
  const short = startPage(sceneOf([particleObject({ emitters: [{ rate: 100 }], startTime: 4, maxCount: 400,
    initializers: [{ name: 'lifetimerandom', min: 1, max: 1 }], operators: [] })]));
  short.win.velmora.pause();
  assert.equal(ops(short.frame(40), 'arc').length, 400, 'pre-roll stays below 0.85 of the life');

  const page = startPage(sceneOf([particleObject({ emitters: [{ rate: 5000 }], maxCount: 5000, initializers: longLife })]));
  page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
  let drawn = 0;
  for (let i = 0; i < 10; i++) drawn = ops(page.frame(100), 'arc').length;
  assert.equal(drawn, 600);
});

test('particles are placed in scene units with y upwards, scaled with the view and the object, turned backwards', () => {
  const page = startPage(sceneOf([particleObject({ emitters: [{ name: 'boxrandom', rate: 0.1, origin: '100 50',
    distancemax: [0, 0, 0] }], startTime: 1, initializers: [{ name: 'rotationrandom', min: '0 0 1.5', max: '0 0 1.5' }] },
  { scale: [2, 3, 1] })]), { width: 960, height: 540, dpr: 2 });
  page.win.velmora.pause();
  const [dot] = ops(page.frame(40), 'arc');
  // The object sits at (480, 270) CSS px; half the ortho size gives a scene scale of 0.5.
  assert.deepEqual(particleSpots([dot])[0], [1160, 390]);
  assert.ok(Math.abs(dot.args[2] - 0.35 * 18 * 0.5 * 2) < 1e-9, String(dot.args[2]));
  assert.ok(Math.abs(dot.m[1] - 2 * Math.sin(-1.5)) < 1e-9 && Math.abs(dot.m[0] - 2 * Math.cos(1.5)) < 1e-9);
  assert.equal(dot.fillStyle, 'rgb(255,255,255)');
});

test('operators shape alpha and size over the life', () => {
  const page = startPage(sceneOf([particleObject({ emitters: [{ rate: 0.1 }], startTime: 1,
    initializers: [{ name: 'lifetimerandom', min: 10, max: 10 }, { name: 'sizerandom', min: 10, max: 10 }],
    operators: [{ name: 'alphafade', fadeintime: 0.5, fadeouttime: 0.9 },
      { name: 'sizechange', startvalue: 1, endvalue: 3 }] })]));
  page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
  const [seen] = ops(page.frame(100), 'arc');
  const age = seen.globalAlpha * 0.5 * 10;  // fading in: alpha = progress / 0.5
  assert.ok(age > 0 && age < 8.6, String(age));
  const radius = seen.args[2];
  assert.ok(Math.abs(radius - 0.35 * 10 * (1 + 2 * (age / 10))) < 1e-6, `${radius} at age ${age}`);
});

test('sprite frames advance one at a time at their frame time, also when frames come late', () => {
  const frames = [0, 1, 2, 3].map((i) => ({ x: i * 0.25, y: 0, widthX: 0.25, widthY: 0, heightX: 0, heightY: 1,
    frametime: 0.5 }));
  const cases = [
    [0.5, [62.5], 8],  // 8 steps of 62.5 ms make a frame
    [0.5, [62.5, 62.5, 62.5, 250, 62.5, 62.5, 62.5, 62.5], 7],  // the late one counts as 100 ms
    [0.05, [100], 1],  // each drawn frame steps once, the rest is kept
  ];
  for (const [frametime, pattern, every] of cases) {
    const page = startPage(sceneOf([imageObject({ texture: { src: 'assets/s.png', isVideo: false, width: 256, height: 64,
      frames: frames.map((f) => ({ ...f, frametime })) } })]));
    page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
    page.load(256, 64);
    const seen = [];
    for (let i = 0; i < 24; i++) seen.push(ops(page.frame(pattern[i % pattern.length]), 'drawImage')[0].args[1] / 64);
    for (let i = 1; i < seen.length; i++)
      assert.ok(seen[i] === seen[i - 1] || seen[i] === (seen[i - 1] + 1) % 4, `${frametime}: ${seen}`);
    const changes = seen.filter((v, i) => i > 0 && v !== seen[i - 1]).length;
    assert.equal(changes, Math.floor(24 / every) - (every === 1 ? 1 : 0), `${frametime}: ${seen}`);
    assert.equal(ops(page.frame(0), 'drawImage')[0].args[3], 64, 'a quarter of the width');
  }
});

test('sprite frames in pixels and out of range are clipped to the texture', () => {
  const cases = [
    [{ x: 32, y: 16, widthX: 16, widthY: 0, heightX: 0, heightY: 8 }, [32, 16, 16, 8]],
    [{ x: 60, y: 60, widthX: 40, widthY: 0, heightX: 0, heightY: 40 }, [60, 60, 4, 4]],
    [{ x: 0.5, y: 0.5, widthX: 0.5, widthY: 0, heightX: 0.25, heightY: 0.5 }, [32, 32, 32, 32]],
    [{}, [0, 0, 64, 64]],
  ];
  for (const [frame, rect] of cases) {
    const { calls } = drawnWith([imageObject({ texture: { src: 'assets/s.png', isVideo: false, width: 64, height: 64,
      frames: [frame] } })], {});
    assert.deepEqual(ops(calls, 'drawImage')[0].args.slice(1, 5), rect, JSON.stringify(frame));
  }
});

test('texts: placeholders, a bound value and the font', () => {
  class FixedDate extends Date {
    constructor() { super(2026, 0, 2, 9, 5, 7); }
    toLocaleDateString(lang) { return `date in ${lang}`; }
  }
  const media = { title: '', artist: '' };
  const engine = {
    wallpaperRegisterMediaPropertiesListener: (cb) => { media.cb = cb; },
  };
  const page = startPage(sceneOf([
    textObject({ text: 'It is {TIME}, {time:HH:mm}' }),
    textObject({ text: '{date} / {Date:long}' }),
    textObject({ text: '{MEDIA:title} by {media:artist} on {media:Album}' }),
    textObject({ text: 'unused', textBind: bind('greeting'), pointsize: 0, scale: [1, -2, 1], horizontalalign: 'left' }),
  ], { mediaReactive: true, properties: { greeting: { type: 'textinput', value: '안녕' } } }),
  { DateClass: FixedDate, engine });
  page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0, language: 'ko-KR' });
  let texts = ops(page.frame(16), 'fillText');
  assert.deepEqual(texts.map((c) => c.args[0]), ['It is 09:05:07, 09:05:07', 'date in ko-KR / date in ko-KR',
    ' by  on ', '안녕']);
  assert.equal(texts[0].font, '600 36px -apple-system, BlinkMacSystemFont, "SF Pro Display", sans-serif');
  assert.deepEqual([texts[0].textAlign, texts[0].textBaseline], ['center', 'middle']);
  assert.equal(texts[3].font.split(' ')[1], '64px', '32 points times |scale y| 2');
  assert.equal(texts[3].textAlign, 'left');
  media.cb({ title: 'Song', artist: 'Band', albumTitle: 'Album' });
  page.win.wallpaperPropertyListener.applyUserProperties({ greeting: { value: 42 } });
  texts = ops(page.frame(16), 'fillText');
  assert.equal(texts[2].args[0], 'Song by Band on Album');
  assert.equal(texts[3].args[0], '42');
});

test('the frame limiter draws as the accumulator says', () => {
  const cases = [[0, 10, 12], [30, 10, 3], [30, 16.7, 6], [60, 10, 6], [30, 250, 12]];
  for (const [fps, step, draws] of cases) {
    const page = startPage(sceneOf([]));
    page.win.wallpaperPropertyListener.applyGeneralProperties({ fps });
    let drawn = 0;
    for (let i = 0; i < 12; i++) drawn += ops(page.frame(step), 'fillRect').length;
    assert.equal(drawn, draws, `fps ${fps}, ${step} ms`);
    assert.equal(page.pendingFrames(), 1, 'the next frame is always requested');
  }
});

test('a negative size mirrors the image at its size in scene units', () => {
  const cases = [
    [[-200, 100, 0], 1920, 1080, 1, [860, 1060, 490, 590], [-1, 1]],
    [[200, -100, 0], 1920, 1080, 2, [1720, 2120, 980, 1180], [1, -1]],
    [[-200, 100, 0], 960, 540, 1, [430, 530, 245, 295], [-1, 1]],  // half the ortho: half the size
  ];
  for (const [size, width, height, dpr, [left, right, top, bottom], [sx, sy]] of cases) {
    const page = startPage(sceneOf([imageObject({ size })]), { width, height, dpr });
    page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
    page.load();
    const [draw] = ops(page.frame(16), 'drawImage');
    const [, , , , , dx, dy, dw, dh] = draw.args;
    const a = apply(draw.m, dx, dy);
    const b = apply(draw.m, dx + dw, dy + dh);
    assert.deepEqual([Math.min(a[0], b[0]), Math.max(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[1], b[1])],
      [left, right, top, bottom], JSON.stringify(size));
    assert.deepEqual([Math.sign(draw.m[0]), Math.sign(draw.m[3])], [sx, sy], 'mirrored on the negative axis');
    assert.equal(page.stage.canvas.width, width * dpr);
  }
});

test('without a document the view is black and nothing else', () => {
  const page = startPage(undefined, { width: 800, height: 600, dpr: 3 });
  const calls = [...page.frame(40), ...page.frame(40)];
  assert.deepEqual(calls.map((c) => [c.op, c.fillStyle, c.args]), [
    ['fillRect', 'rgb(0,0,0)', [0, 0, 800, 600]], ['fillRect', 'rgb(0,0,0)', [0, 0, 800, 600]],
  ]);
  assert.deepEqual(calls[0].m, [2, 0, 0, 2, 0, 0], 'the pixel ratio is capped at 2');
  assert.deepEqual([page.stage.canvas.width, page.stage.canvas.height], [1600, 1200]);
  assert.equal(typeof page.win.wallpaperPropertyListener.setPaused, 'function');
  // A clear colour other than black.
  const red = startPage(sceneOf([], { clearColor: [200, 0, 0] }));
  assert.equal(red.frame(40)[0].fillStyle, 'rgb(200,0,0)');
});

test('paused, particles and sprites stand still while waves move', () => {
  const page = startPage(sceneOf([
    particleObject({ initializers: [{ name: 'velocityrandom' }, { name: 'lifetimerandom', min: 50, max: 50 }],
      operators: [{ name: 'movement' }] }),
    imageObject({ texture: { src: 'assets/s.png', isVideo: false, width: 128, height: 64,
      frames: [{ x: 0, widthX: 0.5, heightY: 1, frametime: 0.05 }, { x: 0.5, widthX: 0.5, heightY: 1, frametime: 0.05 }] } }),
    imageObject({ texture: { src: 'assets/w.png', isVideo: false, width: 64, height: 64 },
      effects: [{ name: 'waterwave', visible: true, visibleBind: null, speed: 1, speedBind: null, strength: 1,
        strengthBind: null }] }),
  ]));
  page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
  page.load(128, 64);
  page.win.velmora.pause();
  const look = (calls) => {
    const images = ops(calls, 'drawImage');
    return { spots: particleSpots(calls), sprite: images[0].args[1],
      wave: images.slice(1).map((c) => apply(c.m, c.args[5], 0)[0]) };
  };
  const a = look(page.frame(100));
  const b = look(page.frame(100));
  assert.equal(a.spots.length, 30);
  assert.deepEqual(b.spots, a.spots);
  assert.equal(b.sprite, a.sprite);
  assert.equal(a.wave.length, 28, 'a wave draws 28 slices');
  assert.notDeepEqual(b.wave, a.wave);
  page.win.velmora.resume();
  const c = look(page.frame(100));
  assert.notDeepEqual(c.spots.slice(0, 30), b.spots);
  assert.notEqual(c.sprite, b.sprite);
});

test('layer effects: scroll tiles nine times, pulse and audio set the alpha, blur the filter', () => {
  const scroll = drawnWith([imageObject({ effects: [effect('scroll')] })], {});
  assert.equal(ops(scroll.calls, 'drawImage').length, 9);
  assert.equal(ops(scroll.calls, 'clip').length, 1);
  const blur = drawnWith([imageObject({ effects: [effect('blur', { strength: 10 }), effect('Blur2')] })], {});
  assert.equal(ops(blur.calls, 'drawImage')[0].filter, 'blur(24.0px)');
  const hidden = drawnWith([imageObject({ effects: [effect('blur', { visibleBind: bind('fx') })] })], { fx: false });
  assert.equal(ops(hidden.calls, 'drawImage')[0].filter, 'none');
  const sway = drawnWith([imageObject({ effects: [effect('foliagesway')] })], {});
  assert.equal(ops(sway.calls, 'drawImage').length, 28);

  const audio = [];
  const page = startPage(sceneOf([imageObject({ alpha: 0.5, effects: [effect('audiobounce', { strength: 2 })] })],
    { audioReactive: true }), { engine: { wallpaperRegisterAudioListener: (cb) => audio.push(cb) } });
  page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
  page.load();
  assert.equal(ops(page.frame(16), 'drawImage')[0].globalAlpha, 0.5);
  audio[0](Array.from({ length: 128 }, (_, i) => (i < 64 ? 1 : 0)));  // zero right halves count as the left
  assert.equal(ops(page.frame(16), 'drawImage')[0].globalAlpha, 0.5 * (1 + 0.25 * 2));
});

test('the pointer moves layers by their parallax depth, smoothed, also while paused', () => {
  const page = startPage(sceneOf([imageObject({ parallaxDepth: [1, 0.5, 0] }), imageObject({ origin: [100, 100, 0] })],
    { parallaxAmount: 0.1 }));
  page.win.wallpaperPropertyListener.applyGeneralProperties({ fps: 0 });
  page.load();
  const centres = (calls) => ops(calls, 'drawImage').map((c) => apply(c.m, 0, 0));
  const still = centres(page.frame(16));
  page.win.velmora.cursor(1920 * 4, 0);  // clamped to the right edge, top
  page.win.velmora.pause();
  const first = centres(page.frame(16));
  assert.deepEqual(first[0].map((v) => Math.round(v * 1000) / 1000), [960 - 12 * 0.15, 540 - 6 * 0.15]);
  assert.deepEqual(first[1], still[1], 'no depth, no parallax');
  let settled = first;
  for (let i = 0; i < 100; i++) settled = centres(page.frame(16));
  assert.deepEqual(settled[0].map((v) => Math.round(v * 1000) / 1000), [948, 534]);
  page.win.velmora.cursor(Number.NaN, 3);
  assert.deepEqual(centres(page.frame(16))[0].map((v) => Math.round(v * 1000) / 1000), [948, 534]);
});

test('the page registers only the listeners its document asks for, and keeps window.velmora', () => {
  const cases = [[false, false, 0, 0], [true, false, 1, 0], [false, true, 0, 5], [true, true, 1, 5]];
  for (const [audioReactive, mediaReactive, audio, media] of cases) {
    const registered = [];
    const engine = { wallpaperRegisterAudioListener: () => registered.push('audio') };
    for (const kind of ['Status', 'Properties', 'Playback', 'Timeline', 'Thumbnail'])
      engine[`wallpaperRegisterMedia${kind}Listener`] = () => registered.push(kind);
    engine.velmora = { setFrameRate: () => {}, powerPolicy: 'auto' };
    const page = startPage(sceneOf([], { audioReactive, mediaReactive }), { engine });
    assert.equal(registered.filter((r) => r === 'audio').length, audio);
    assert.equal(registered.filter((r) => r !== 'audio').length, media);
    assert.equal(page.win.velmora, engine.velmora);
    assert.equal(page.win.velmora.powerPolicy, 'auto');
    for (const member of ['pause', 'resume', 'cursor', 'setFrameRate'])
      assert.equal(typeof page.win.velmora[member], 'function', member);
  }
  // Start-up values: each property's value, or the entry itself.
  const { calls } = drawnWith([textObject({ textBind: bind('a') }), textObject({ textBind: bind('b') })], {},
    { properties: { a: { value: 'from value' }, b: 'plain' } });
  assert.deepEqual(ops(calls, 'fillText').map((c) => c.args[0]), ['from value', 'plain']);
});
