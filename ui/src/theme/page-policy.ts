// The page's Content-Security-Policy allows two inline texts by their hash:
// the boot script of index.html and the design-token style text. The page
// build computes both from what it built (run in Node, never in the page).
import { createHash } from 'node:crypto';

export interface PagePolicyRecord {
  /** 'sha256-…' of the inline boot script, as the browser hashes it. */
  script: string;
  /** 'sha256-…' of the design-token style text. */
  style: string;
  /** The style text itself, so the host can check the hash it embeds. */
  tokenStyle: string;
}

export const PAGE_POLICY_FILE = 'page-policy.json';

export function sourceHash(text: string): string {
  return `sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}`;
}

/** The text of the document's one inline script (a script element without src). */
export function inlineBootScript(html: string): string {
  const inline = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)].filter(([, attributes]) => !/\bsrc\s*=/i.test(attributes));
  if (inline.length !== 1) throw new Error(`index.html must hold exactly one inline script, found ${inline.length}`);
  return inline[0][2];
}

export function pagePolicyRecord(html: string, tokenStyle: string): PagePolicyRecord {
  return { script: sourceHash(inlineBootScript(html)), style: sourceHash(tokenStyle), tokenStyle };
}
