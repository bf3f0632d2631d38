// The summary is recomputed on every keystroke in the editor, so reading the
// largest keymap the host accepts (256 KB) should cost about as much as
// cutting it into lines: the goal is at most ten times that.
//   npm run bench
import { bench, describe } from 'vitest';

import { parseKeymapSummary } from './keymap-summary';

const LIMIT = 262_144;

function largeKeymap(): string {
  const head = ['# keymap', 'version = 1', '', '[caps]', 'tap = "language"', '', '[macos]', 'language_switch = "f18"', ''];
  const lines = [...head];
  let size = head.join('\n').length;
  const keys = 'abcdefghijklmnopqrstuvwxyz0123456789';
  for (let i = 0; size < LIMIT - 200; i++) {
    if (i % 200 === 0) lines.push('', i % 400 === 0 ? '[keymap]' : '[macos.keymap]  # per system');
    const key = keys[i % keys.length];
    const line =
      i % 50 === 0
        ? `# group ${i}`
        : i % 7 === 0
          ? `"caps+shift+${key}" = "command:open -a \\"App ${i}\\""`
          : i % 97 === 0
            ? `broken line ${i}`
            : `"caps+${key}" = 'key:cmd+${key}'  # rule ${i}`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\r\n').slice(0, LIMIT);
}

const text = largeKeymap();

describe(`a ${Math.round(text.length / 1024)} KB keymap`, () => {
  bench(
    'split into lines',
    () => {
      text.split(/\r?\n/);
    },
    { time: 3000 },
  );
  bench(
    'parseKeymapSummary',
    () => {
      parseKeymapSummary(text);
    },
    { time: 3000 },
  );
});
