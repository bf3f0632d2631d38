#include "library/demo_packages.hpp"

#include <sys/stat.h>

#include "library/library_scan.hpp"
#include "library/manifest.hpp"
#include "library/package_files.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;

namespace {

// The shipped texts, byte for byte.
constexpr std::string_view kWebDemoManifest = R"DEMO(
{
  "spec": 0.2,
  "id": "mouse-orbit",
  "title": "Mouse Orbit",
  "type": "web",
  "entry": "index.html",
  "author": "Velmora",
  "source": "Bundled interactive demo"
}
)DEMO";

constexpr std::string_view kWebDemoPage = R"DEMO(
<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Mouse Orbit</title>
<style>
  html, body { margin: 0; height: 100%; overflow: hidden; background: #070b1a; }
  canvas { display: block; width: 100vw; height: 100vh; }
  #hint { position: fixed; left: 28px; bottom: 24px; font: 14px system-ui, -apple-system, sans-serif;
          color: #d8dcff; opacity: 0.8; pointer-events: none; }
</style>
</head>
<body>
<canvas id="c"></canvas>
<div id="hint">Move your mouse · Escape to leave interaction</div>
<script>
(function () {
  var canvas = document.getElementById("c");
  var gl = canvas.getContext("webgl");
  var mouse = [0.5, 0.5];
  var start = performance.now();
  var frame = 0;
  canvas.addEventListener("pointermove", function (e) {
    var r = canvas.getBoundingClientRect();
    mouse = [(e.clientX - r.left) / r.width, 1 - (e.clientY - r.top) / r.height];
  });
  if (!gl) return;
  var vs = "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }";
  var fs = [
    "precision highp float;",
    "uniform vec2 res; uniform vec2 m; uniform float t;",
    "void main() {",
    "  vec2 uv = (gl_FragCoord.xy - 0.5 * res) / res.y;",
    "  vec2 mp = (m * res - 0.5 * res) / res.y;",
    "  vec2 d2 = uv - mp;",
    "  float a = atan(d2.y, d2.x);",
    "  float d = length(d2);",
    "  float wave = sin(24.0 * d - 1.3 * t + 3.0 * a);",
    "  vec3 col = mix(vec3(0.04, 0.08, 0.2), vec3(0.3, 0.45, 0.95), smoothstep(-0.6, 0.8, wave));",
    "  col += vec3(0.45, 0.16, 0.45) * smoothstep(0.02, 0.0, abs(d - 0.22));",
    "  gl_FragColor = vec4(col, 1.0);",
    "}"
  ].join("\n");
  function shader(type, src) {
    var s = gl.createShader(type);
    gl.shaderSource(s, src);
    gl.compileShader(s);
    return s;
  }
  var prog = gl.createProgram();
  gl.attachShader(prog, shader(gl.VERTEX_SHADER, vs));
  gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, fs));
  gl.linkProgram(prog);
  gl.useProgram(prog);
  var buf = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buf);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  var loc = gl.getAttribLocation(prog, "p");
  gl.enableVertexAttribArray(loc);
  gl.vertexAttribPointer(loc, 2, gl.FLOAT, false, 0, 0);
  var uRes = gl.getUniformLocation(prog, "res");
  var uM = gl.getUniformLocation(prog, "m");
  var uT = gl.getUniformLocation(prog, "t");
  function draw() {
    var dpr = Math.min(window.devicePixelRatio || 1, 2);
    var w = Math.floor(canvas.clientWidth * dpr), h = Math.floor(canvas.clientHeight * dpr);
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.uniform2f(uRes, canvas.width, canvas.height);
    gl.uniform2f(uM, mouse[0], mouse[1]);
    gl.uniform1f(uT, (performance.now() - start) / 1000);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    frame = requestAnimationFrame(draw);
  }
  window.velmora = window.velmora || {};
  window.velmora.pause = function () { if (frame) { cancelAnimationFrame(frame); frame = 0; } };
  window.velmora.resume = function () { if (!frame) frame = requestAnimationFrame(draw); };
  frame = requestAnimationFrame(draw);
})();
</script>
</body>
</html>
)DEMO";

constexpr std::string_view kAudioDemoManifest = R"DEMO(
{
  "spec": 0.3,
  "id": "audio-spectrum",
  "title": "Audio Spectrum",
  "type": "web",
  "entry": "index.html",
  "powerPolicy": "auto",
  "cursorFeed": true,
  "audioResponsive": true,
  "author": "Velmora",
  "source": "Bundled audio-reactive demo",
  "properties": {
    "style": {
      "type": "combo",
      "text": "시각화 스타일",
      "value": "bars",
      "options": [
        { "label": "막대 스펙트럼", "value": "bars" },
        { "label": "원형 링", "value": "radial" },
        { "label": "웨이브", "value": "wave" }
      ]
    },
    "schemecolor": {
      "type": "color",
      "text": "주 색상",
      "value": "0.18 0.56 0.98"
    },
    "accentcolor": {
      "type": "color",
      "text": "강조 색상",
      "value": "0.78 0.34 0.96"
    },
    "sensitivity": {
      "type": "slider",
      "text": "오디오 감도",
      "value": 1.6,
      "min": 0.3,
      "max": 4.0,
      "step": 0.1
    },
    "speed": {
      "type": "slider",
      "text": "유휴 흐름 속도",
      "value": 1.0,
      "min": 0.0,
      "max": 3.0,
      "step": 0.1
    },
    "showparticles": {
      "type": "bool",
      "text": "배경 파티클",
      "value": true
    }
  }
}
)DEMO";

constexpr std::string_view kAudioDemoPage = R"DEMO(
<!doctype html>
<html lang="ko">
<head>
<meta charset="utf-8">
<title>Audio Spectrum</title>
<style>
  html, body { margin: 0; height: 100%; overflow: hidden; background: #070b14; }
  canvas { display: block; width: 100vw; height: 100vh; }
</style>
</head>
<body>
<canvas id="c"></canvas>
<script>
(function () {
  var canvas = document.getElementById("c");
  var ctx = canvas.getContext("2d");
  var s = { style: "bars", primary: [46, 143, 250], accent: [199, 87, 245], sensitivity: 1.6, speed: 1.0, particles: true };
  var levels = [], lastAudio = -1e9, pointer = [0.5, 0.5], start = performance.now(), frame = 0;
  var W = 0, H = 0;
  function resize() {
    var dpr = Math.min(window.devicePixelRatio || 1, 2);
    W = canvas.width = Math.floor(window.innerWidth * dpr);
    H = canvas.height = Math.floor(window.innerHeight * dpr);
  }
  window.addEventListener("resize", resize);
  resize();
  function parseColor(text, old) {
    var parts = String(text).trim().split(/\s+/).map(Number);
    if (parts.length !== 3 || parts.some(function (n) { return !isFinite(n); })) return old;
    return parts.map(function (n) { return Math.max(0, Math.min(255, Math.round(n * 255))); });
  }
  function rgba(c, a) { return "rgba(" + c[0] + "," + c[1] + "," + c[2] + "," + a + ")"; }
  function blend(a, b, f) { return [0, 1, 2].map(function (i) { return Math.round(a[i] + (b[i] - a[i]) * f); }); }
  var dots = [];
  for (var i = 0; i < 48; i++) {
    dots.push({ x: (97 * i % 100) / 100, y: (53 * i % 100) / 100, r: 1 + (i % 3), v: 0.02 + 0.008 * (i % 5) });
  }
  function live(now) { return now - lastAudio < 600; }
  function draw() {
    var now = performance.now();
    var t = (now - start) / 1000 * s.speed;
    var audio = live(now);
    ctx.fillStyle = "#060911";
    ctx.fillRect(0, 0, W, H);
    var g = ctx.createRadialGradient((0.35 + 0.3 * pointer[0]) * W, (0.3 + 0.3 * pointer[1]) * H, 20,
                                     W / 2, H / 2, 0.75 * Math.max(W, H));
    g.addColorStop(0, rgba(s.primary, 0.16));
    g.addColorStop(0.55, rgba(s.accent, 0.08));
    g.addColorStop(1, "#060911");
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, W, H);
    var bass = audio ? ((levels[1] || 0) + (levels[2] || 0) + (levels[3] || 0)) / 3 * s.sensitivity : 0.08;
    if (s.particles) {
      ctx.fillStyle = rgba(s.primary, 0.32);
      dots.forEach(function (d) {
        d.y -= d.v * (0.2 + 0.4 * s.speed + 0.8 * bass) * 0.016;
        if (d.y < -0.05) d.y = 1.05;
        ctx.beginPath();
        ctx.arc(d.x * W, d.y * H, d.r * (1 + 0.5 * bass), 0, Math.PI * 2);
        ctx.fill();
      });
    }
    var bins = [];
    for (var i = 0; i < 64; i++) {
      if (audio) {
        var hi = levels[i + 64] === undefined ? levels[i] : levels[i + 64];
        bins.push(Math.max(Math.min(1, (levels[i] + hi) / 2 * s.sensitivity), 0.02));
      } else {
        bins.push(0.04 + 0.03 * Math.sin(1.4 * t + 0.25 * i));
      }
    }
    if (s.style === "radial") {
      var m = Math.min(W, H), r0 = 0.18 * m;
      ctx.lineWidth = Math.max(2, 0.005 * m);
      bins.forEach(function (b, i) {
        var a = -Math.PI / 2 + i / 64 * Math.PI * 2;
        ctx.strokeStyle = rgba(blend(s.primary, s.accent, i / 63), 0.9);
        ctx.beginPath();
        ctx.moveTo(W / 2 + Math.cos(a) * r0, H / 2 + Math.sin(a) * r0);
        ctx.lineTo(W / 2 + Math.cos(a) * r0 * (1 + 0.9 * b), H / 2 + Math.sin(a) * r0 * (1 + 0.9 * b));
        ctx.stroke();
      });
    } else if (s.style === "wave") {
      ctx.strokeStyle = rgba(s.primary, 1);
      ctx.lineWidth = 3;
      ctx.beginPath();
      bins.forEach(function (b, i) {
        var x = i / 63 * W, y = 0.58 * H - b * 0.28 * H * Math.sin(0.4 * i + t);
        if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      });
      ctx.stroke();
    } else {
      var bw = Math.max(3, (0.72 * W - 4 * 63) / 64), x0 = 0.14 * W;
      bins.forEach(function (b, i) {
        var h = Math.max(4, b * 0.36 * H);
        ctx.fillStyle = rgba(blend(s.primary, s.accent, i / 63), 0.92);
        ctx.fillRect(x0 + i * (bw + 4), 0.72 * H - h, bw, h);
      });
    }
    frame = requestAnimationFrame(draw);
  }
  function stop() { if (frame) { cancelAnimationFrame(frame); frame = 0; } }
  function go() { if (!frame) frame = requestAnimationFrame(draw); }
  window.velmora = window.velmora || {};
  window.velmora.pause = stop;
  window.velmora.resume = go;
  window.velmora.cursor = function (x, y) {
    if (window.innerWidth > 0 && window.innerHeight > 0) {
      pointer = [Math.max(0, Math.min(1, x / window.innerWidth)), Math.max(0, Math.min(1, y / window.innerHeight))];
    }
  };
  window.wallpaperPropertyListener = {
    applyUserProperties: function (p) {
      if (p.style) s.style = p.style.value || "bars";
      if (p.schemecolor) s.primary = parseColor(p.schemecolor.value, s.primary);
      if (p.accentcolor) s.accent = parseColor(p.accentcolor.value, s.accent);
      if (p.sensitivity) s.sensitivity = Number(p.sensitivity.value) || 1.6;
      if (p.speed) { var v = Number(p.speed.value); s.speed = isNaN(v) ? 0 : Math.max(0, v); }
      if (p.showparticles) s.particles = !!p.showparticles.value;
    },
    setPaused: function (paused) { if (paused) stop(); else go(); }
  };
  if (typeof window.wallpaperRegisterAudioListener === "function") {
    window.wallpaperRegisterAudioListener(function (arr) {
      if (!arr || arr.length < 64) return;
      levels = Array.prototype.slice.call(arr);
      lastAudio = performance.now();
    });
  }
  go();
})();
</script>
</body>
</html>
)DEMO";

// The raw strings above open with a line break of the source; the texts do not.
constexpr std::string_view body(std::string_view text) { return text.substr(1); }

struct Demo {
  const char* folder;
  std::string_view manifest;
  std::string_view page;
  const char* invalid_text;
};

velmora::Status install_demo_at(const fs::path& support_dir, const Demo& demo) {
  fs::path library = support_dir / kLibraryFolder;
  if (auto s = files::make_dirs(library); !s) return s;
  fs::path folder = library / demo.folder;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) return {};  // installed before: never overwritten
  if (auto s = files::make_dir(folder); !s) return s;
  auto s = files::write_plain(folder / kManifestName, body(demo.manifest));
  if (s) s = files::write_plain(folder / "index.html", body(demo.page));
  if (!s) {
    files::remove_quietly(folder);
    return s;
  }
  if (!validate_package_reasoned(folder)) {
    files::remove_quietly(folder);
    return velmora::fail(demo.invalid_text);
  }
  return {};
}

const Demo kWebDemo{kWebDemoFolder, kWebDemoManifest, kWebDemoPage, kWebDemoInvalidText};
const Demo kAudioDemo{kAudioDemoFolder, kAudioDemoManifest, kAudioDemoPage, kAudioDemoInvalidText};

velmora::Status install_with_root(const Demo& demo) {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  return install_demo_at(*root, demo);
}

}  // namespace

velmora::Status install_web_demo_at(const fs::path& support_dir) { return install_demo_at(support_dir, kWebDemo); }
velmora::Status install_audio_demo_at(const fs::path& support_dir) { return install_demo_at(support_dir, kAudioDemo); }
velmora::Status install_web_demo() { return install_with_root(kWebDemo); }
velmora::Status install_audio_demo() { return install_with_root(kAudioDemo); }

}  // namespace velmora_ui
