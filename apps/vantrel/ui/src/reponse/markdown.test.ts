import type { Link, Nodes, Root, Table } from 'mdast';
import { toString } from 'mdast-util-to-string';
import { describe, expect, test } from 'vitest';
import { ancreValeur, cleDeAncre, escapeMarkdown, joinTableRows, linkPlaceholders, parseAnswer, parseMarkdown } from './markdown';
import { aucuneReidentification, valeursDe, type Reidentification } from './placeholders';

function noeuds(arbre: Nodes, type: string): Nodes[] {
  const trouves: Nodes[] = arbre.type === type ? [arbre] : [];
  if ('children' in arbre) for (const e of arbre.children) trouves.push(...noeuds(e, type));
  return trouves;
}

const actif = (paires: Array<[string, string]>): Reidentification => ({ actif: true, valeurs: valeursDe(paires) });

describe('joinTableRows', () => {
  test.each([
    ['split table', '| a | b |\n|---|---|\n| 1 | 2 |\n\n \n| 3 | 4 |', '| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |'],
    ['trailing spaces after the pipe', '| 1 |  \n\n| 2 |', '| 1 |  \n| 2 |'],
    ['indented rows', '  | 1 |\n\n  | 2 |', '  | 1 |\n  | 2 |'],
    ['blank lines after a table then prose stay', '| 1 |\n\nTexte', '| 1 |\n\nTexte'],
    ['prose then table stays', 'Texte\n\n| 1 |', 'Texte\n\n| 1 |'],
    ['a table at the end keeps its blank lines', '| 1 |\n\n', '| 1 |\n\n'],
    ['inside a backtick fence nothing moves', '```\n| 1 |\n\n| 2 |\n```', '```\n| 1 |\n\n| 2 |\n```'],
    ['inside a tilde fence nothing moves', '~~~md\n| 1 |\n\n| 2 |\n~~~\n| 3 |\n\n| 4 |', '~~~md\n| 1 |\n\n| 2 |\n~~~\n| 3 |\n| 4 |'],
    ['a line with one pipe is no row', '| 1\n\n| 2 |', '| 1\n\n| 2 |'],
  ])('%s', (_cas, texte, attendu) => {
    expect(joinTableRows(texte)).toBe(attendu);
  });

  test('a table split by blank lines reads as one table', () => {
    const arbre = parseMarkdown(joinTableRows('| a | b |\n|---|---|\n| 1 | 2 |\n\n\n| 3 | 4 |'));
    const tables = noeuds(arbre, 'table') as Table[];
    expect(tables).toHaveLength(1);
    expect(tables[0]!.children).toHaveLength(3);
  });
});

describe('escapeMarkdown', () => {
  test.each([
    'a_b_c',
    '[lien](https://exemple.fr)',
    'x | y',
    '*gras* et **plus**',
    '&amp; &lt; &#65; &',
    '<script>alert(1)</script>',
    '# titre',
    '![image](a.png)',
    '~~barré~~',
    '`code`',
    'anti\\slash\\',
    '_[|*&<>]_',
    'jean.dupont@exemple.fr',
    'https://exemple.fr/a_b',
  ])('%s shows exactly as written as the text of a restored value', (valeur) => {
    const arbre = parseMarkdown(`Avant [${escapeMarkdown(valeur)}](${ancreValeur}PER_1) après`);
    expect(toString(arbre)).toBe(`Avant ${valeur} après`);
    const liens = noeuds(arbre, 'link') as Link[];
    expect(liens.map((l) => [l.url, toString(l)])).toEqual([[`${ancreValeur}PER_1`, valeur]]);
    expect(noeuds(arbre, 'emphasis')).toHaveLength(0);
  });
});

describe('linkPlaceholders', () => {
  test('a known placeholder in any form becomes a restored-value link; others show as literal text', () => {
    const r = actif([['Jean Dupont', '<PER_1>']]);
    const texte = linkPlaceholders('A <PER_1>, B &lt;PER_1&gt;, C \\<PER_1\\>, D &lt;PER_9&gt;, E <LOC_2>.', r);
    const arbre = parseMarkdown(texte);
    const liens = noeuds(arbre, 'link') as Link[];
    expect(liens.map((l) => [l.url, toString(l)])).toEqual([
      [`${ancreValeur}PER_1`, 'Jean Dupont'],
      [`${ancreValeur}PER_1`, 'Jean Dupont'],
      [`${ancreValeur}PER_1`, 'Jean Dupont'],
    ]);
    expect(toString(arbre)).toBe('A Jean Dupont, B Jean Dupont, C Jean Dupont, D <PER_9>, E <LOC_2>.');
    expect(cleDeAncre(liens[0]!.url)).toBe('<PER_1>');
  });

  test('without an active context nothing is restored', () => {
    const arbre = parseMarkdown(linkPlaceholders('Bonjour <PER_1>', { ...actif([['Jean', '<PER_1>']]), actif: false }));
    expect(noeuds(arbre, 'link')).toHaveLength(0);
    expect(toString(arbre)).toBe('Bonjour <PER_1>');
    expect(toString(parseAnswer('Bonjour <ETAB_EHPAD_12>', aucuneReidentification))).toBe('Bonjour <ETAB_EHPAD_12>');
  });

  test('a clear value full of Markdown punctuation stays exact in a table cell, the table whole', () => {
    const valeur = 'A_b [c] | d * e & &amp; < f > `g`';
    const texte = '| Personne | Lieu |\n|---|:-:|\n| <PER_1> | <LOC_1> |\n\n| <PER_1> | x |';
    const arbre = parseAnswer(texte, actif([[valeur, '<PER_1>'], ['Lille', '<LOC_1>']]));
    const tables = noeuds(arbre, 'table') as Table[];
    expect(tables).toHaveLength(1);
    const lignes = tables[0]!.children.map((l) => l.children.map((c) => toString(c)));
    expect(lignes).toEqual([
      ['Personne', 'Lieu'],
      [valeur, 'Lille'],
      [valeur, 'x'],
    ]);
    expect(tables[0]!.align).toEqual([null, 'center']);
  });
});

describe('parseMarkdown', () => {
  test('raw HTML, inline or as a block, is text and no html node remains', () => {
    const texte = '<script>alert(1)</script>\n\nTexte <img src=x onerror="alert(1)"> fin\n\n<div>bloc</div>';
    const arbre: Root = parseMarkdown(texte);
    expect(noeuds(arbre, 'html')).toHaveLength(0);
    expect(toString(arbre)).toContain('<script>alert(1)</script>');
    expect(toString(arbre)).toContain('<img src=x onerror="alert(1)">');
    expect(arbre.children.map((c) => c.type)).toEqual(['paragraph', 'paragraph', 'paragraph']);
  });

  test('GFM: strike-through, task lists, literal autolinks', () => {
    const arbre = parseMarkdown('~~ancien~~\n\n- [x] fait\n- [ ] à faire\n\nVoir https://exemple.fr.');
    expect(noeuds(arbre, 'delete')).toHaveLength(1);
    expect(noeuds(arbre, 'listItem').map((i) => (i as { checked?: boolean | null }).checked)).toEqual([true, false]);
    expect((noeuds(arbre, 'link') as Link[]).map((l) => l.url)).toEqual(['https://exemple.fr']);
  });
});
