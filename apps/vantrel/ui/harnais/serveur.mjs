// Test harness of the interface: serves the built page over http on 127.0.0.1 with the page's exact
// policy, and answers the bridge's calls (POST http://ipc.localhost/<name>) and event stream
// (GET http://ipc.localhost/_flux) either from a scenario module (mode "fixtures") or by relaying them
// to the headless command driver (mode "reel"). The browser maps ipc.localhost to this server.
// No dependency beyond Node itself.

import { spawn } from 'node:child_process';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ici = fileURLToPath(new URL('.', import.meta.url));
export const csp = readFileSync(join(ici, '..', 'csp.txt'), 'utf8').trim();

/** Content types of the embedded files, by extension. */
export const typesContenu = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.json': 'application/json',
};

/** A scenario answer that never comes: the call stays pending until the harness closes. */
export const JAMAIS = Symbol('jamais');

export const texteCommandeInconnue = (nom) => `Command ${nom} not found`;
export const textePiloteArrete = "Le pilote de commandes s'est arrêté.";

function lireCorps(requete) {
  return new Promise((ok, echec) => {
    const morceaux = [];
    requete.on('data', (m) => morceaux.push(m));
    requete.on('end', () => ok(Buffer.concat(morceaux).toString('utf8')));
    requete.on('error', echec);
  });
}

/** The call envelope {"id": N, "arguments": ...}, or null when it is malformed. */
/** A home of its own for a driver, which opens its store and key there: HOME and the XDG folders under `racine`. */
export const maisonPrivee = (racine) => ({
  HOME: racine,
  XDG_DATA_HOME: join(racine, 'donnees'),
  XDG_CONFIG_HOME: join(racine, 'config'),
  XDG_CACHE_HOME: join(racine, 'cache'),
});

export function lireEnveloppe(texte) {
  let v;
  try {
    v = JSON.parse(texte);
  } catch {
    return null;
  }
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return null;
  if (!Number.isSafeInteger(v.id) || v.id <= 0) return null;
  return { id: v.id, arguments: 'arguments' in v ? v.arguments : null };
}

/** Resolves the name of a scenario module of harnais/scenarios, or a path, to its module. */
export async function chargerScenario(nom) {
  const chemin = existsSync(nom) ? resolve(nom) : join(ici, 'scenarios', `${nom}.mjs`);
  const module = await import(pathToFileURL(chemin).href);
  return module.default;
}

/**
 * Starts the harness. Options: racines (URL prefix → folder; "/" is dist), mode, scenario (for
 * "fixtures"), pilote ({commande, args} for "reel"), port (0 picks one).
 * Returns { port, origine, appels, sorties, pousser, attendreFlux, fermer }.
 */
export async function demarrerHarnais(options = {}) {
  const mode = options.mode ?? 'fixtures';
  const racines = Object.entries(options.racines ?? { '/': join(ici, '..', 'dist') }).sort(
    (a, b) => b[0].length - a[0].length,
  );
  const scenario = options.scenario ?? { commandes: {} };
  /** Every call received, in order: {id, commande, arguments}. */
  const appels = [];
  /** Driver lines that are neither replies nor page messages ({"lien"}, {"redemarrage"}). */
  const sorties = [];
  const flux = new Set();
  const attentesFlux = [];
  const enSuspens = new Set();

  // Every stream message carries its sequence number as its event id, and every reply the number of
  // the last message sent before it, so that the page hands a reply over only after the messages
  // that preceded it (the stream and the replies travel on different connections).
  let sequence = 0;
  const pousser = (message) => {
    const ligne = `id: ${++sequence}\ndata: ${JSON.stringify(message)}\n\n`;
    for (const r of flux) r.write(ligne);
  };

  // Mode "reel": the driver, its pending calls by the harness's own ids (page ids restart on reload).
  let pilote = null;
  let piloteMort = false;
  const attentesPilote = new Map();
  let idPilote = 0;
  if (mode === 'reel') {
    if (!options.pilote?.commande) throw new Error('mode reel : chemin du pilote manquant');
    // `env`: variables added to the harness's own (a private home for a driver that writes its store).
    pilote = spawn(options.pilote.commande, options.pilote.args ?? [], {
      stdio: ['pipe', 'pipe', 'inherit'],
      env: { ...process.env, ...(options.pilote.env ?? {}) },
    });
    const lignes = createInterface({ input: pilote.stdout });
    lignes.on('line', (ligne) => {
      let m;
      try {
        m = JSON.parse(ligne);
      } catch {
        return;
      }
      if (m && typeof m === 'object' && 'id' in m && attentesPilote.has(m.id)) {
        const fin = attentesPilote.get(m.id);
        attentesPilote.delete(m.id);
        fin(m);
      } else if (m && ('evenement' in m || 'canal' in m)) pousser(m);
      else sorties.push(m);
    });
    const mourir = () => {
      piloteMort = true;
      for (const fin of attentesPilote.values()) fin({ erreur: textePiloteArrete });
      attentesPilote.clear();
    };
    pilote.on('exit', mourir);
    pilote.on('error', mourir);
  }

  const appelerPilote = (commande, args) =>
    new Promise((fin) => {
      if (piloteMort) return fin({ erreur: textePiloteArrete });
      const id = ++idPilote;
      attentesPilote.set(id, fin);
      pilote.stdin.write(`${JSON.stringify({ id, commande, arguments: args })}\n`);
    });

  const appelerScenario = async (commande, args, id) => {
    const reponse = scenario.commandes?.[commande];
    if (reponse === undefined) return { erreur: texteCommandeInconnue(commande) };
    const contexte = {
      id,
      pousser,
      canal: (poignee, message) => pousser({ canal: poignee?.__canal, message }),
      appels,
    };
    try {
      return typeof reponse === 'function' ? await reponse(args, contexte) : reponse;
    } catch (e) {
      return { erreur: e instanceof Error ? e.message : String(e) };
    }
  };

  async function servirIpc(requete, reponse, origine) {
    const entetes = { 'Access-Control-Allow-Origin': origine ?? '*', Vary: 'Origin' };
    const url = new URL(requete.url, 'http://ipc.localhost');
    if (requete.method === 'OPTIONS') {
      reponse.writeHead(204, { ...entetes, 'Access-Control-Allow-Methods': 'POST', 'Access-Control-Allow-Headers': 'content-type' });
      return reponse.end();
    }
    if (requete.method === 'GET' && url.pathname === '/_flux') {
      reponse.writeHead(200, { ...entetes, 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      // A fresh page starts from the current sequence number (its message is null: nothing to handle).
      reponse.write(`id: ${sequence}\ndata: null\n\n`);
      flux.add(reponse);
      requete.on('close', () => flux.delete(reponse));
      for (const a of attentesFlux.splice(0)) a();
      return;
    }
    if (requete.method !== 'POST') {
      reponse.writeHead(405, entetes);
      return reponse.end();
    }
    let commande;
    try {
      commande = decodeURIComponent(url.pathname.slice(1));
    } catch {
      commande = null;
    }
    const enveloppe = lireEnveloppe(await lireCorps(requete));
    if (commande === null || enveloppe === null) {
      reponse.writeHead(400, entetes);
      return reponse.end();
    }
    appels.push({ id: enveloppe.id, commande, arguments: enveloppe.arguments });
    enSuspens.add(reponse);
    reponse.on('close', () => enSuspens.delete(reponse));
    const issue = mode === 'reel'
      ? await appelerPilote(commande, enveloppe.arguments)
      : await appelerScenario(commande, enveloppe.arguments, enveloppe.id);
    if (issue === JAMAIS || reponse.destroyed || reponse.writableEnded) return;
    const corps = 'erreur' in issue ? { id: enveloppe.id, erreur: issue.erreur } : { id: enveloppe.id, ok: issue.ok ?? null };
    enSuspens.delete(reponse);
    reponse.writeHead(200, {
      ...entetes,
      'Content-Type': 'application/json',
      'Vantrel-Flux': String(sequence),
      'Access-Control-Expose-Headers': 'Vantrel-Flux',
    });
    reponse.end(JSON.stringify(corps));
  }

  function servirFichier(requete, reponse) {
    const url = new URL(requete.url, 'http://127.0.0.1');
    let chemin;
    try {
      chemin = decodeURIComponent(url.pathname);
    } catch {
      chemin = null;
    }
    const racine = chemin && racines.find(([prefixe]) => chemin.startsWith(prefixe));
    let fichier = null;
    if (racine) {
      const [prefixe, dossier] = racine;
      let relatif = chemin.slice(prefixe.length);
      if (relatif === '' || relatif.endsWith('/')) relatif += 'index.html';
      const candidat = normalize(join(dossier, relatif));
      if (candidat.startsWith(resolve(dossier) + sep) && existsSync(candidat) && statSync(candidat).isFile()) {
        fichier = candidat;
      }
    }
    const type = fichier && typesContenu[extname(fichier)];
    if ((requete.method !== 'GET' && requete.method !== 'HEAD') || !type) {
      reponse.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Security-Policy': csp });
      return reponse.end('introuvable');
    }
    const octets = readFileSync(fichier);
    reponse.writeHead(200, {
      'Content-Type': type,
      'Content-Length': octets.length,
      'Content-Security-Policy': csp,
      'Cache-Control': 'no-store',
    });
    reponse.end(requete.method === 'HEAD' ? undefined : octets);
  }

  const serveur = createServer((requete, reponse) => {
    const hote = (requete.headers.host ?? '').replace(/:\d+$/, '');
    if (hote === 'ipc.localhost') {
      servirIpc(requete, reponse, requete.headers.origin).catch(() => {
        if (!reponse.headersSent) reponse.writeHead(500);
        reponse.end();
      });
    } else servirFichier(requete, reponse);
  });
  await new Promise((ok) => serveur.listen(options.port ?? 0, '127.0.0.1', ok));
  const port = serveur.address().port;

  return {
    port,
    origine: `http://127.0.0.1:${port}`,
    appels,
    sorties,
    pousser,
    /** Resolves once a page has opened the event stream. */
    attendreFlux: () => (flux.size ? Promise.resolve() : new Promise((ok) => attentesFlux.push(ok))),
    /** Queues the answer of the next dialog, or drops paths on the window (mode "reel"). */
    envoyerPilote: (message) => pilote?.stdin.write(`${JSON.stringify(message)}\n`),
    pilote,
    fermer: async () => {
      for (const r of flux) r.end();
      // Calls still pending get an answer, not a reset: a browser sends a request again when its
      // connection breaks before any reply, and with a browser shared between harnesses on one port
      // the resent call would reach the next harness as if its own page had made it.
      for (const r of enSuspens) {
        if (!r.headersSent) r.writeHead(503, { Connection: 'close' });
        r.end();
      }
      if (pilote && !piloteMort) {
        pilote.stdin.end();
        pilote.kill();
      }
      serveur.closeAllConnections?.();
      await new Promise((ok) => serveur.close(ok));
    },
  };
}

// Command line: node harnais/serveur.mjs [--mode fixtures|reel] [--scenario NAME] [--pilote PATH] [--port N]
if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const arg = (nom, defaut) => {
    const i = process.argv.indexOf(`--${nom}`);
    return i > 0 ? process.argv[i + 1] : defaut;
  };
  const mode = arg('mode', 'fixtures');
  const h = await demarrerHarnais({
    mode,
    port: Number(arg('port', '5180')),
    ...(mode === 'reel'
      ? { pilote: { commande: arg('pilote', process.env.VANTREL_PILOTE) } }
      : { scenario: await chargerScenario(arg('scenario', 'demarrage')) }),
  });
  console.log(`harnais (${mode}) : ${h.origine}  — Chromium : --host-resolver-rules="MAP ipc.localhost 127.0.0.1:${h.port}"`);
}
