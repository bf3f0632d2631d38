// End to end: the page's Content-Security-Policy in Debian's Chromium. The
// page is served with the policy, works through its screens without a single
// violation (its boot script and token style are allowed by their hashes),
// and an inline script injected into the document is refused.
//   VELMORA_UI_BIN=<velmora_ui> VELMORA_E2E_ARTIFACTS=<folder> node e2e/policy.e2e.mjs
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

import { artifacts, makeTree, launchPage, requirePageTools, startVelmora, stopVelmora, waitFor } from './harness.mjs';

const chromium = await requirePageTools();
const tree = makeTree();

const { child, url } = startVelmora(tree);
let context;
try {
  await test('the page policy in Chromium', async (t) => {
    const address = await url;
    const opened = await launchPage(chromium, tree);
    context = opened.context;
    const { page, pageErrors } = opened;
    // Recorded from the first script on, before the page's own.
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI, sample: e.sample }),
      );
    });
    const violations = () => page.evaluate(() => window.__violations);

    const response = await page.goto(address);
    const policy = response.headers()['content-security-policy'] ?? '';

    await t.test('the document comes with the policy', () => {
      for (const part of ["default-src 'self'", "object-src 'none'", "base-uri 'none'", "frame-ancestors 'none'", "connect-src 'self'"])
        assert.ok(policy.includes(part), `${part} in ${policy}`);
      assert.equal((policy.match(/'sha256-[A-Za-z0-9+/]+=*'/g) ?? []).length, 2, policy);
    });

    await t.test('the page works through its screens without a violation', async () => {
      await page.getByRole('navigation', { name: '화면 탐색' }).waitFor();
      // The token style element was allowed: its properties reach the root.
      await waitFor(
        () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--background').trim() !== ''),
        'the design tokens applied',
      );
      for (const [tab, screen] of [
        ['설정', '설정'],
        ['창 관리', '창 관리'],
        ['라이브러리', '내 라이브러리'],
      ]) {
        await page.getByRole('button', { name: tab, exact: true }).click();
        await page.getByRole('main', { name: screen }).waitFor();
      }
      await page.getByRole('button', { name: '설정', exact: true }).click();
      await page.getByRole('main', { name: '설정' }).getByRole('tab', { name: '상단 바' }).click();
      assert.deepEqual(await violations(), []);
      // A reload runs the boot script again under the policy.
      await page.reload();
      await page.getByRole('navigation', { name: '화면 탐색' }).waitFor();
      await page.screenshot({ path: path.join(artifacts, 'policy-page.png') });
      assert.deepEqual(await violations(), []);
    });

    await t.test('an injected inline script is refused', async () => {
      await page.evaluate(() => {
        const script = document.createElement('script');
        script.textContent = 'window.__injected = true;';
        document.head.appendChild(script);
      });
      const seen = await waitFor(async () => {
        const list = await violations();
        return list.length > 0 ? list : null;
      }, 'a securitypolicyviolation event');
      assert.equal(seen.length, 1);
      assert.match(seen[0].directive, /^script-src/);
      assert.equal(await page.evaluate(() => window.__injected ?? null), null);
    });

    assert.deepEqual(pageErrors, []);
  });
} finally {
  await context?.close();
  await stopVelmora(child);
  tree.remove();
}
