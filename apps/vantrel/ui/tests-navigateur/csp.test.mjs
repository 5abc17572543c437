// The page's policy as Chromium applies it to the built page served by the harness.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ouvrir, dist } from './outils.mjs';
import demarrage from '../harnais/scenarios/demarrage.mjs';

let session;
let autre;
const violations = [];
const demandes = [];

before(async () => {
  // Another loopback server, which the page must not reach.
  autre = createServer((_, r) => r.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end('atteint'));
  await new Promise((ok) => autre.listen(0, '127.0.0.1', ok));
  session = await ouvrir({ scenario: demarrage });
  await session.page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push({ directive: e.effectiveDirective, bloque: e.blockedURI }),
    );
  });
  session.page.on('request', (r) => demandes.push(r.url()));
  session.page.on('console', (m) => {
    if (/Content Security Policy/i.test(m.text())) violations.push(m.text());
  });
  await session.page.goto(`${session.harnais.origine}/`);
  await session.page.getByRole('heading', { name: /Votre espace de travail/ }).waitFor();
});

after(async () => {
  await session?.fin();
  autre?.close();
});

test('start-up raises no violation and does not fetch the PDF module', async () => {
  await session.page.waitForLoadState('networkidle');
  assert.deepEqual(await session.page.evaluate(() => window.__violations), []);
  assert.deepEqual(violations, []);
  assert.ok(demandes.some((u) => /\/assets\/index-.*\.js$/.test(u)));
  assert.ok(!demandes.some((u) => u.includes('ConversationPdf')), 'PDF module fetched at start-up');
  // The stylesheet applies: the start screen fades in (still under reduced motion, see the gallery tests).
  assert.equal(await session.page.locator('#root > div').evaluate((e) => getComputedStyle(e).animationName), 'apparition');
});

test('an injected inline script does not run and raises a violation', async () => {
  const issue = await session.page.evaluate(async () => {
    const vu = new Promise((ok) =>
      document.addEventListener('securitypolicyviolation', (e) => ok(e.effectiveDirective), { once: true }),
    );
    const s = document.createElement('script');
    s.textContent = 'window.__injecte = true;';
    document.body.append(s);
    return { directive: await vu, execute: window.__injecte === true };
  });
  assert.equal(issue.execute, false);
  assert.match(issue.directive, /^script-src/);
});

test('a request to another loopback port is refused', async () => {
  const port = autre.address().port;
  const issue = await session.page.evaluate(async (p) => {
    try {
      const r = await fetch(`http://127.0.0.1:${p}/`);
      return `atteint ${r.status}`;
    } catch {
      return 'refusé';
    }
  }, port);
  assert.equal(issue, 'refusé');
});

test('a data: image and a data: font load', async () => {
  const woff2 = readdirSync(join(dist, 'assets')).find((n) => /^public-sans-latin-400-normal-.*\.woff2$/.test(n));
  const police = readFileSync(join(dist, 'assets', woff2)).toString('base64');
  const issue = await session.page.evaluate(async (b64) => {
    const png =
      'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    const image = await new Promise((ok) => {
      const i = new Image();
      i.onload = () => ok(i.naturalWidth);
      i.onerror = () => ok(0);
      i.src = png;
    });
    const face = new FontFace('Essai', `url(data:font/woff2;base64,${b64})`);
    const police = await face.load().then(
      () => 'chargée',
      () => 'refusée',
    );
    return { image, police };
  }, police);
  assert.deepEqual(issue, { image: 1, police: 'chargée' });
});
