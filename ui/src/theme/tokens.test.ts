import { readFileSync } from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import { DESIGN_TOKENS_ID, designTokenStyleText, injectDesignTokens } from './tokens';

describe('design tokens', () => {
  it('writes the light and dark rules with the eighteen properties in order', () => {
    expect(designTokenStyleText()).toBe(
      ':root{--background:#fbfbfa;--foreground:#37352f;--card:#ffffff;--card-foreground:#37352f;--popover:#ffffff;' +
        '--popover-foreground:#37352f;--primary:#1e6b52;--primary-foreground:#ffffff;--secondary:#f1f0ee;' +
        '--secondary-foreground:#37352f;--muted:#f1f0ee;--muted-foreground:#5f5e5b;--accent:#f1f0ee;' +
        '--accent-foreground:#37352f;--destructive:#d44c47;--border:#e9e8e6;--input:#d3d1cb;--ring:#238865}\n' +
        ':root.dark{--background:#191917;--foreground:#e9e8e6;--card:#252523;--card-foreground:#e9e8e6;' +
        '--popover:#252523;--popover-foreground:#e9e8e6;--primary:#34d399;--primary-foreground:#0b2b21;' +
        '--secondary:#2a2a28;--secondary-foreground:#e9e8e6;--muted:#2a2a28;--muted-foreground:#9b9a97;' +
        '--accent:#2a2a28;--accent-foreground:#e9e8e6;--destructive:#e5484d;--border:#2f2f2d;--input:#3a3a37;' +
        '--ring:#6ee7b7}',
    );
  });

  it('injects the style element once', () => {
    injectDesignTokens(document);
    injectDesignTokens(document);
    const found = document.head.querySelectorAll(`style#${DESIGN_TOKENS_ID}`);
    expect(found).toHaveLength(1);
    expect(found[0].textContent).toBe(designTokenStyleText());
  });
});

describe('the boot script of the document', () => {
  const html = readFileSync(path.resolve(__dirname, '../../index.html'), 'utf8');
  const script = /<script>([\s\S]*?)<\/script>/.exec(html)?.[1] ?? '';

  function boot(stored: string | null | 'throws', systemDark: boolean): boolean {
    const root = { classList: new Set<string>() };
    const classList = {
      toggle: (name: string, on: boolean) => (on ? root.classList.add(name) : root.classList.delete(name)),
    };
    const window = {
      localStorage: {
        getItem: () => {
          if (stored === 'throws') throw new Error('storage unavailable');
          return stored;
        },
      },
      matchMedia: (q: string) => ({ matches: q === '(prefers-color-scheme: dark)' && systemDark }),
    };
    const document = { documentElement: { classList } };
    new Function('window', 'document', script)(window, document);
    return root.classList.has('dark');
  }

  it.each<[string | null | 'throws', boolean, boolean]>([
    ['dark', false, true],
    ['light', true, false],
    [null, true, true],
    [null, false, false],
    ['system', true, true],
    ['sepia', false, false],
    ['throws', true, true],
  ])('stored %s on a dark system %s gives dark %s', (stored, systemDark, dark) => {
    expect(boot(stored, systemDark)).toBe(dark);
  });

  it('keeps the document fixed parts', () => {
    expect(html).toMatch(/<html lang="ko">/);
    expect(html).toMatch(/<meta name="theme-color" content="#191917" \/>/);
    expect(html.indexOf('<script>')).toBeLessThan(html.indexOf('<script type="module"'));
    expect(html).toMatch(/<div id="root"><\/div>/);
  });
});
