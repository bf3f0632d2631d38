// @vitest-environment node
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import { inlineBootScript, pagePolicyRecord, sourceHash } from './page-policy';
import { designTokenStyleText, injectDesignTokens } from './tokens';

describe('the page policy hashes', () => {
  it('hashes UTF-8 text the way the browser does (base64 SHA-256)', () => {
    expect(sourceHash('')).toBe('sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=');
    expect(sourceHash('abc')).toBe('sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=');
  });

  it('takes the one inline script, exactly between its tags', () => {
    const html = '<head><script>\n  a();\n</script><script type="module" crossorigin src="/assets/x.js"></script></head>';
    expect(inlineBootScript(html)).toBe('\n  a();\n');
  });

  it.each([
    ['none', '<script src="/a.js"></script>'],
    ['two', '<script>a()</script><SCRIPT>b()</SCRIPT>'],
  ])('refuses a document with %s inline', (_name, html) => {
    expect(() => inlineBootScript(html)).toThrow('exactly one inline script');
  });

  it('hashes the boot script of the source document and the text the page injects', () => {
    const html = readFileSync(path.resolve(__dirname, '../../index.html'), 'utf8');
    const record = pagePolicyRecord(html, designTokenStyleText());
    expect(record.script).toBe(sourceHash(inlineBootScript(html)));
    // What the build hashes is what the page puts into its style element.
    const style = { id: '', textContent: '' };
    const doc = { getElementById: () => null, createElement: () => style, head: { appendChild: () => undefined } };
    injectDesignTokens(doc as unknown as Document);
    expect(record.style).toBe(sourceHash(style.textContent));
    expect(record.tokenStyle).toBe(style.textContent);
  });
});
