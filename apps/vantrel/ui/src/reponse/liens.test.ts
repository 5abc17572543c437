import { describe, expect, test } from 'vitest';
import { safeLink } from './liens';

describe('safeLink', () => {
  const ascii2048 = 'https://exemple.fr/' + 'a'.repeat(2048 - 'https://exemple.fr/'.length);
  // 2,045 UTF-16 code units, 2,050 bytes of UTF-8 (five two-byte letters).
  const accents = 'https://exemple.fr/' + 'é'.repeat(5) + 'a'.repeat(2045 - 19 - 5);

  test.each<[string, unknown, string | null]>([
    ['https', 'https://www.legifrance.gouv.fr/loda/id/1', 'https://www.legifrance.gouv.fr/loda/id/1'],
    ['https, trimmed', '  https://exemple.fr/a?b=1#c \n', 'https://exemple.fr/a?b=1#c'],
    ['HTTPS in capitals', 'HTTPS://exemple.fr/', 'HTTPS://exemple.fr/'],
    ['2,048 bytes', ascii2048, ascii2048],
    ['2,049 characters', ascii2048 + 'a', null],
    ['2,045 characters but 2,050 bytes', accents, null],
    ['http', 'http://exemple.fr/', null],
    ['javascript', 'javascript:alert(1)', null],
    ['JaVaScRiPt', 'JaVaScRiPt:alert(1)', null],
    ['data', 'data:text/html,<b>x</b>', null],
    ['vbscript', 'VBScript:msgbox(1)', null],
    ['file', 'file:///etc/passwd', null],
    ['about', 'about:blank', null],
    ['blob', 'blob:https://exemple.fr/1', null],
    ['mailto', 'mailto:a@b.fr', null],
    ['relative', '/chemin/page', null],
    ['protocol-relative', '//exemple.fr/a', null],
    ['anchor', '#section', null],
    ['empty', '   ', null],
    ['not a text', 42, null],
    ['null', null, null],
    ['no host', 'https://', null],
  ])('%s', (_cas, valeur, attendu) => {
    expect(safeLink(valeur)).toBe(attendu);
  });
});
