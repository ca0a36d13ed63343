// The page side of the web backend (web.cpp): the canvas, DOM listeners that
// queue key and focus events for the game's next poll, the animation frames'
// times, full screen, the page's frame log and the ended state. The game's
// code runs only between the page's events; the one call into the wasm is
// the end of a frame's wait, which resumes it.
mergeInto(LibraryManager.library, {
  $QuillonWeb: {
    context: null,
    image: null,
    imageAt: 0,
    // {type, code, key}, type as web.cpp's EventType.
    queue: [],
    // Whether the next key press should ask for full screen, and whether the
    // page is in full screen as its last fullscreenchange said.
    wantFullScreen: true,
    fullScreen: false,
    // performance.now() of the last exit from full screen seen while the page
    // was in front: a browser leaving it for another tab may tell us so just
    // before the page goes away.
    leftFullScreenAt: -Infinity,
    // performance.now() of every PresentFrame return, with ?framelog in the address.
    frameLog: null,
    ended: false,
    listeners: [],
    // Timestamps (performance.now() milliseconds) of the animation frames not
    // yet handed to the game, oldest first.
    animationFrames: [],
    // The frame wait in progress: {from, wakeUp, timer}, or null.
    waiter: null,
    // When the last frame wait ended: the animation frame's time that ended
    // it, else the moment it did.
    wokeAt: null,
    lastReturn: -Infinity,

    // Every animation frame, as long as the game runs: the display's frames,
    // each one recorded (a source without a counter must report them all).
    // None come while the tab is out of sight; the timers go on.
    onAnimationFrame: function(time) {
      var w = QuillonWeb;
      if (w.ended) return;
      requestAnimationFrame(w.onAnimationFrame);
      // The game takes them every frame; this bounds a list nobody reads.
      if (w.animationFrames.length < 1024) w.animationFrames.push(time);
      if (w.waiter && time >= w.waiter.from) w.wake(time);
    },

    // Ends the frame wait: the game runs its next frame from here, inside
    // the animation frame's callback where one ended it.
    wake: function(time) {
      var waiter = QuillonWeb.waiter;
      if (!waiter) return;
      QuillonWeb.waiter = null;
      QuillonWeb.wokeAt = typeof time === 'number' ? time : performance.now();
      clearTimeout(waiter.timer);
      waiter.wakeUp();
    },

    // A refused request (the first key a bare modifier or a browser's
    // shortcut in Firefox, no user gesture): the next key press asks again.
    onFullScreenRefused: function() {
      if (!QuillonWeb.ended) QuillonWeb.wantFullScreen = true;
    },

    // The name the lines said on the program's behalf begin with: its title,
    // as runtime/program_name.cpp has it.
    programName: function() {
      var file = decodeURIComponent(location.pathname.split('/').pop() || '');
      return document.title || file.replace(/\.[^.]*$/, '') || 'program';
    },

    listen: function(target, type, handler) {
      target.addEventListener(type, handler);
      QuillonWeb.listeners.push([target, type, handler]);
    },

    push: function(event) {
      // A frame polls at least once; this bounds a queue that nobody reads.
      if (QuillonWeb.queue.length < 4096) QuillonWeb.queue.push(event);
    },

    onKey: function(e) {
      var down = e.type === 'keydown';
      QuillonWeb.push({type: down ? (e.repeat ? 2 : 1) : 3, code: e.code || '', key: e.key || ''});
      if (!down) return;
      var name = e.code || e.key;
      var plain = !e.ctrlKey && !e.altKey && !e.metaKey;
      // A modifier alone, or held with another key (a browser's shortcut):
      // Firefox refuses full screen for these; the next plain key asks.
      var modifier = !plain || /^(Shift|Control|Alt|AltGraph|Meta|OS|Super|Hyper|Fn|FnLock|CapsLock)$/.test(e.key || '') ||
                     /^(Shift|Control|Alt|Meta|OS)(Left|Right)?$|^CapsLock$/.test(e.code || '');
      // The page must not scroll, nor the browser act on Escape, nor a key
      // take the focus away from the game, its counts lost with it: Tab, and
      // F1, F3 and F7 (help in a new tab, the find bar, the caret browsing
      // prompt). Auto-repeat too: a held key would scroll or move the focus.
      // F5, F11 and F12 stay the browser's: reload, full screen, developer tools.
      if (plain && /^( |Space|Spacebar|Escape|Esc|Tab|Backspace|Arrow(Up|Down|Left|Right)|F[137])$/.test(name)) {
        e.preventDefault();
      }
      // A key press lets a page go full screen; Escape is about to end the game.
      if (QuillonWeb.wantFullScreen && !modifier && name !== 'Escape' && name !== 'Esc' &&
          !QuillonWeb.fullScreenElement()) {
        QuillonWeb.wantFullScreen = false;
        var root = document.documentElement;
        var request = root.requestFullscreen || root.webkitRequestFullscreen;
        if (request) {
          try {
            var promise = request.call(root);
            // Refused: play in the page, and ask again at the next key press.
            if (promise && promise.then) {
              promise.then(QuillonWeb.lockEscape, QuillonWeb.onFullScreenRefused);
            }
          } catch (error) {
            QuillonWeb.onFullScreenRefused();
          }
        }
      }
    },

    onFocus: function() {
      // Out of full screen by going away: the next key press asks again. The
      // browser may have left it already, telling us only later, or told us
      // a moment before the page went away.
      var justLeft = performance.now() - QuillonWeb.leftFullScreenAt < 1000;
      if (QuillonWeb.fullScreen || QuillonWeb.fullScreenElement() || justLeft) {
        QuillonWeb.wantFullScreen = true;
      }
      QuillonWeb.push({type: 4, code: '', key: ''});
    },

    onFullScreenChange: function() {
      QuillonWeb.fullScreen = !!QuillonWeb.fullScreenElement();
      // Left while the page is away, the browser's doing rather than the
      // player's: ask again when the player is back.
      if (!QuillonWeb.fullScreen && (document.hidden || !document.hasFocus())) {
        QuillonWeb.wantFullScreen = true;
      } else if (!QuillonWeb.fullScreen) {
        QuillonWeb.leftFullScreenAt = performance.now();
      }
    },

    // In full screen a browser takes Escape for leaving it; where it lets a
    // page keep Escape (holding it down still leaves), the game gets it.
    lockEscape: function() {
      var keyboard = navigator.keyboard;
      if (keyboard && keyboard.lock) keyboard.lock(['Escape']).catch(function() {});
    },

    fullScreenElement: function() {
      return document.fullscreenElement || document.webkitFullscreenElement || null;
    },
  },

  quillon_web_set_title: function(title, length) {
    document.title = UTF8ToString(title, length);
  },

  quillon_web_open__deps: ['$QuillonWeb'],
  quillon_web_open: function() {
    var w = QuillonWeb;
    var canvas = Module['canvas'];
    var context = null;
    try {
      context = canvas && canvas.getContext ? canvas.getContext('2d', {alpha: false}) : null;
    } catch (error) {}
    if (!context) return 0;
    w.context = context;
    w.listen(window, 'keydown', w.onKey);
    w.listen(window, 'keyup', w.onKey);
    w.listen(window, 'blur', w.onFocus);
    w.listen(window, 'focus', w.onFocus);
    w.listen(document, 'visibilitychange', w.onFocus);
    w.listen(document, 'fullscreenchange', w.onFullScreenChange);
    w.listen(document, 'webkitfullscreenchange', w.onFullScreenChange);
    // Where the request gives no promise, only this says it was refused.
    w.listen(document, 'fullscreenerror', w.onFullScreenRefused);
    w.listen(document, 'webkitfullscreenerror', w.onFullScreenRefused);
    requestAnimationFrame(w.onAnimationFrame);
    if (canvas.focus) {
      if (canvas.tabIndex < 0) canvas.tabIndex = 0;
      canvas.focus();
    }
    if (/[?&]framelog(=|&|$)/.test(location.search)) {
      w.frameLog = [];
      Module['frameLog'] = w.frameLog;
    }
    return 1;
  },

  quillon_web_hide_pointer__deps: ['$QuillonWeb'],
  quillon_web_hide_pointer: function() {
    document.documentElement.style.cursor = 'none';
    if (Module['canvas']) Module['canvas'].style.cursor = 'none';
  },

  quillon_web_present__deps: ['$QuillonWeb'],
  quillon_web_present: function(rgba) {
    var w = QuillonWeb;
    // A view of the wasm memory itself: nothing is copied on this side.
    if (!w.image || w.imageAt !== rgba || w.image.data.buffer !== HEAPU8.buffer) {
      w.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480);
      w.imageAt = rgba;
    }
    w.context.putImageData(w.image, 0, 0);
  },

  quillon_web_next_event__deps: ['$QuillonWeb'],
  quillon_web_next_event: function(code, codeSize, key, keySize) {
    var e = QuillonWeb.queue.shift();
    if (!e) return 0;
    stringToUTF8(e.code, code, codeSize);
    stringToUTF8(e.key, key, keySize);
    return e.type;
  },

  quillon_web_drop_key_events__deps: ['$QuillonWeb'],
  quillon_web_drop_key_events: function() {
    QuillonWeb.queue = QuillonWeb.queue.filter(function(e) { return e.type === 4; });
  },

  // Hands the animation frames' times to the game (web.cpp), oldest first,
  // up to `capacity` of them; returns how many.
  quillon_web_take_animation_frames__deps: ['$QuillonWeb'],
  quillon_web_take_animation_frames: function(times, capacity) {
    var frames = QuillonWeb.animationFrames;
    var n = Math.min(frames.length, capacity);
    for (var i = 0; i < n; ++i) HEAPF64[(times >> 3) + i] = frames[i];
    frames.splice(0, n);
    return n;
  },

  // The frame wait on the display: ends at the first animation frame whose
  // time is `from` or later, or, where none comes (the tab out of sight, a
  // display that stopped), on a timer at `until`. Never on an animation frame
  // less than `spacing` after the last return: one right after it (the pace
  // coming back to the display's frames from its deadlines, the first frame
  // after a stall) would show the last frame for a fraction of a frame; the
  // next animation frame ends it instead. Milliseconds of performance.now().
  // The wasm is suspended meanwhile (ASYNCIFY).
  quillon_web_wait_animation_frame__deps: ['$QuillonWeb'],
  quillon_web_wait_animation_frame: function(from, until, spacing) {
    return Asyncify.handleSleep(function(wakeUp) {
      var w = QuillonWeb;
      var shift = Math.max(0, w.lastReturn + spacing - from);
      w.waiter = {from: from + shift, wakeUp: wakeUp, timer: 0};
      w.waiter.timer = setTimeout(function() { w.wake(); }, Math.max(0, until + shift - performance.now()));
    });
  },

  quillon_web_frame_done__deps: ['$QuillonWeb'],
  quillon_web_frame_done: function() {
    var w = QuillonWeb;
    w.lastReturn = w.wokeAt !== null ? w.wokeAt : performance.now();
    w.wokeAt = null;
    var log = w.frameLog;
    if (log && log.length < 65536) log.push(performance.now());
  },

  quillon_web_end__deps: ['$QuillonWeb'],
  quillon_web_end: function(status, reason, length) {
    var w = QuillonWeb;
    w.ended = true;
    w.queue = [];
    w.animationFrames = [];
    w.listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2]); });
    w.listeners = [];
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    if (w.fullScreenElement()) {
      var exit = document.exitFullscreen || document.webkitExitFullscreen;
      try {
        var promise = exit.call(document);
        if (promise && promise.catch) promise.catch(function() {});
      } catch (error) {}
    }
    var text = length > 0 ? UTF8ToString(reason, length) : '';
    if (text) console.error(QuillonWeb.programName() + ': ' + text);
    document.documentElement.style.cursor = '';
    if (Module['onEnd']) Module['onEnd'](status, text);
  },
});
