// The page API of web wallpapers, run before the page's own scripts. The
// engine calls this function with the package's power policy and the
// frame rate the page starts at.
(function (powerPolicy, initialRate) {
  if (window.top !== window) return;

  var velmora = window.velmora;
  if (!velmora || (typeof velmora !== 'object' && typeof velmora !== 'function')) {
    velmora = {};
    window.velmora = velmora;
  }
  velmora.powerPolicy = powerPolicy;

  function safely(fn, self, args) {
    try {
      return fn.apply(self, args);
    } catch (e) {
      return undefined;
    }
  }

  function post(message) {
    try {
      window.webkit.messageHandlers.velmoraBridge.postMessage(message);
    } catch (e) {}
  }

  // ---- frame-rate limiter ----
  var builtinRequest = window.requestAnimationFrame.bind(window);
  var builtinCancel = window.cancelAnimationFrame.bind(window);
  var rate = 0;
  var timer = null;
  var id = 0;
  var waiting = null;
  var pending = null;

  function serveWaiting(time) {
    var cb = waiting;
    waiting = null;
    pending = null;
    if (cb) safely(cb, window, [time]);
  }

  velmora.setFrameRate = function (n) {
    rate = n;
    if (timer === null) return;
    clearTimeout(timer);
    timer = null;
    var cb = waiting;
    if (!cb) return;
    id = builtinRequest(function (time) {
      pending = null;
      if (waiting === cb) waiting = null;
      safely(cb, window, [time]);
    });
  };

  window.requestAnimationFrame = function (cb) {
    if (!rate) return builtinRequest(cb);
    waiting = cb;
    pending = id;
    if (timer === null) {
      timer = setTimeout(function () {
        timer = null;
        id = builtinRequest(serveWaiting);
      }, 1000 / rate);
    }
    return pending;
  };

  window.cancelAnimationFrame = function (n) {
    builtinCancel(n);
    if (n === id || n === pending) {
      builtinCancel(id);
      waiting = null;
      pending = null;
      if (timer !== null) {
        clearTimeout(timer);
        timer = null;
      }
    }
  };

  velmora.setFrameRate(initialRate);

  // ---- listener interface ----
  var properties = {};
  var general = {
    fps: initialRate,
    volume: 0,
    language: (window.navigator && window.navigator.language) || 'en-US'
  };
  var paused = false;
  var audioMuted = false;
  var audioVolume = 1.0;
  var listener = null;
  var audioListeners = [];
  var media = {
    Status: { listeners: [], last: null },
    Properties: { listeners: [], last: null },
    Playback: { listeners: [], last: null },
    Timeline: { listeners: [], last: null },
    Thumbnail: { listeners: [], last: null }
  };

  function wrapped(props) {
    var out = {};
    if (!props || typeof props !== 'object') return out;
    Object.keys(props).forEach(function (key) {
      var v = props[key];
      if (v !== null && typeof v === 'object' && !Array.isArray(v) && Object.prototype.hasOwnProperty.call(v, 'value'))
        out[key] = v;
      else
        out[key] = { value: v };
    });
    return out;
  }

  function tell(method, value) {
    var l = listener;
    if (l && typeof l[method] === 'function') safely(l[method], l, [value]);
  }

  if (!window.wallpaperMediaIntegration)
    window.wallpaperMediaIntegration = { PLAYBACK_STOPPED: 0, PLAYBACK_PLAYING: 1, PLAYBACK_PAUSED: 2 };

  Object.defineProperty(window, 'wallpaperPropertyListener', {
    configurable: true,
    enumerable: true,
    get: function () {
      return listener;
    },
    set: function (l) {
      listener = l;
      tell('applyGeneralProperties', general);
      tell('applyUserProperties', wrapped(properties));
      tell('setPaused', paused);
    }
  });

  velmora._applyProperties = function (props) {
    properties = props || {};
    tell('applyUserProperties', wrapped(properties));
  };

  velmora._applyGeneral = function (gen) {
    var merged = {};
    Object.keys(general).forEach(function (k) { merged[k] = general[k]; });
    if (gen && typeof gen === 'object') Object.keys(gen).forEach(function (k) { merged[k] = gen[k]; });
    general = merged;
    tell('applyGeneralProperties', general);
  };

  velmora._setPaused = function (p) {
    paused = !!p;
    tell('setPaused', paused);
  };

  function clamped(v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
  }

  velmora._setAudioMuted = function (muted, vol) {
    audioMuted = !!muted;
    if (typeof vol === 'number' && isFinite(vol)) audioVolume = clamped(vol);
    safely(function () {
      var elements = document.querySelectorAll('audio, video');
      for (var i = 0; i < elements.length; i++) {
        var el = elements[i];
        if (el.dataset && el.dataset.velmoraMuted === '1') {
          el.muted = true;
        } else {
          el.muted = audioMuted;
          el.volume = clamped(audioVolume);
        }
      }
    }, null, []);
  };

  window.wallpaperRegisterAudioListener = function (cb) {
    if (typeof cb !== 'function') return;
    audioListeners.push(cb);
    post({ type: 'audioListener', registered: true });
  };

  velmora._dispatchAudio = function (bars) {
    if (!Array.isArray(bars)) return;
    audioListeners.slice().forEach(function (cb) { safely(cb, window, [bars]); });
  };

  Object.keys(media).forEach(function (kind) {
    var entry = media[kind];
    window['wallpaperRegisterMedia' + kind + 'Listener'] = function (cb) {
      if (typeof cb !== 'function') return;
      entry.listeners.push(cb);
      post({ type: 'mediaListener', registered: true });
      if (entry.last) safely(cb, window, [entry.last]);
    };
    velmora['_dispatchMedia' + kind] = function (value) {
      entry.last = value;
      entry.listeners.slice().forEach(function (cb) { safely(cb, window, [value]); });
    };
  });
})
