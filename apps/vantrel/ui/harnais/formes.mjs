// Shape of a JSON value (its keys, recursively, and the JSON type of each leaf), so that a fixture
// can be checked against what the real command answers without comparing the values themselves.

export function formeDe(valeur) {
  if (valeur === null) return 'null';
  if (Array.isArray(valeur)) return valeur.length === 0 ? [] : [formeDe(valeur[0])];
  if (typeof valeur === 'object') {
    return Object.fromEntries(Object.keys(valeur).sort().map((k) => [k, formeDe(valeur[k])]));
  }
  return typeof valeur;
}

/** Differences between two shapes, as "path: fixture → real" lines; empty when they agree. */
export function ecartsDeForme(fixture, reel, chemin = '$') {
  const a = formeDe(fixture);
  const b = formeDe(reel);
  const ecarts = [];
  const comparer = (x, y, c) => {
    if (Array.isArray(x) && Array.isArray(y)) {
      if (x.length && y.length) comparer(x[0], y[0], `${c}[0]`);
      return;
    }
    const objet = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
    if (objet(x) && objet(y)) {
      for (const k of new Set([...Object.keys(x), ...Object.keys(y)])) {
        if (!(k in y)) ecarts.push(`${c}.${k}: présent dans la fixture, absent de la réponse réelle`);
        else if (!(k in x)) ecarts.push(`${c}.${k}: absent de la fixture, présent dans la réponse réelle`);
        else comparer(x[k], y[k], `${c}.${k}`);
      }
      return;
    }
    const texte = (v) => (typeof v === 'string' ? v : Array.isArray(v) ? 'tableau' : 'objet');
    // null stands for an optional value: it agrees with any type.
    if (x !== 'null' && y !== 'null' && JSON.stringify(x) !== JSON.stringify(y)) {
      ecarts.push(`${c}: ${texte(x)} dans la fixture, ${texte(y)} en réel`);
    }
  };
  comparer(a, b, chemin);
  return ecarts;
}
