import { readFileSync } from 'node:fs';
import { describe, expect, test, vi } from 'vitest';
import { definitionConversation, limiteInsecable, messagesGardes, type MessagePdf } from './documentPdf';

const vue = JSON.parse(readFileSync(new URL('../../tests/fixtures/stats/position.json', import.meta.url), 'utf8'));
const maintenant = new Date(2026, 11, 16, 10, 5);

/** The nodes of the flow, in order. */
const flot = (messages: MessagePdf[]) => definitionConversation(messages, maintenant).content as unknown as Array<Record<string, unknown>>;

/** Every inline or block node of a tree with the given key. */
function avec(x: unknown, cle: string, trouves: Array<Record<string, unknown>> = []): Array<Record<string, unknown>> {
  if (Array.isArray(x)) x.forEach((y) => avec(y, cle, trouves));
  else if (x && typeof x === 'object') {
    const o = x as Record<string, unknown>;
    if (cle in o) trouves.push(o);
    for (const v of Object.values(o)) avec(v, cle, trouves);
  }
  return trouves;
}

describe('messages kept', () => {
  test.each<[string, MessagePdf, boolean]>([
    ['a question with text', { role: 'user', content: 'Bonjour' }, true],
    ['a blank question', { role: 'user', content: '  \n ' }, false],
    ['a blank question carrying a view', { role: 'user', content: ' ', stats: vue }, false],
    ['an answer with text', { role: 'assistant', content: 'Voici.' }, true],
    ['a blank answer with a view', { role: 'assistant', content: '', stats: vue }, true],
    ['a blank answer without a view', { role: 'assistant', content: ' ', stats: null }, false],
    ['another role, drawn as an answer', { role: 'system', content: 'Note' }, true],
  ])('%s', (_nom, message, garde) => {
    expect(messagesGardes([message])).toHaveLength(garde ? 1 : 0);
  });

  test('no kept message leaves the title block, the rule and the closing', () => {
    const f = flot([{ role: 'user', content: ' ' }]);
    expect(f).toHaveLength(3);
    expect(JSON.stringify(f[2])).toContain('Document produit par VANTREL');
  });
});

describe('keeping together', () => {
  test(`a question under ${limiteInsecable} characters is never split, one of ${limiteInsecable} may be`, () => {
    const [, , court, long] = flot([
      { role: 'user', content: 'q'.repeat(limiteInsecable - 1) },
      { role: 'user', content: 'q'.repeat(limiteInsecable) },
    ]);
    expect(court!.unbreakable).toBe(true);
    expect(long!.unbreakable).toBeUndefined();
  });

  test('an answer head is kept with 120 pt and a heading with 30 pt of what follows', () => {
    const f = flot([{ role: 'assistant', content: '## Titre\n\nTexte.' }]);
    const gardes = avec(f, 'id').map((n) => n.id as string);
    expect(gardes.some((id) => id.startsWith('garder:143:'))).toBe(true);
    expect(gardes.some((id) => id.startsWith('garder:50:'))).toBe(true);
  });
});

describe('answers', () => {
  test('a link safeLink accepts is a link; a refused one keeps its text without a link', () => {
    const f = flot([{ role: 'assistant', content: '[sûr](https://exemple.fr/a) et [piège](javascript:alert(1)) et [clair](http://exemple.fr)' }]);
    const liens = avec(f, 'link');
    expect(liens.map((l) => [l.text, l.link])).toEqual([['sûr', 'https://exemple.fr/a']]);
    expect(JSON.stringify(f)).toContain('piège');
  });

  test('code keeps its text exactly, in Courier', () => {
    const f = flot([{ role: 'assistant', content: '```\nconst x = "✅";\n  indenté\n```' }]);
    const code = avec(f, 'font').filter((n) => n.font === 'Courier');
    expect(code.map((n) => n.text)).toEqual(['const x = "✅";\n  indenté']);
  });

  test('a message that throws while laid out is left out, the rest exported', () => {
    const piege: MessagePdf = { role: 'assistant', content: 'Réponse piégée' };
    Object.defineProperty(piege, 'sources', { get: () => { throw new Error('illisible'); } });
    const avertir = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const f = flot([piege, { role: 'user', content: 'Question saine' }]);
    expect(avertir).toHaveBeenCalledOnce();
    avertir.mockRestore();
    const tout = JSON.stringify(f);
    expect(tout).not.toContain('Réponse piégée');
    expect(tout).toContain('Question saine');
  });

  test('no text of the document keeps a narrow no-break space', () => {
    const d = definitionConversation(
      [
        { role: 'user', content: '12\u202F500 personnes' },
        { role: 'assistant', content: 'Environ 1\u202F200 `1\u202F300`', stats: vue, themes: ['A\u202FB'] },
      ],
      maintenant,
    );
    const sansDessins = JSON.stringify(d.content, (cle, v) => (cle === 'svg' ? undefined : v));
    expect(sansDessins).not.toContain('\u202F');
    expect(sansDessins).toContain('12\u00A0500');
  });
});
