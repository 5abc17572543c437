import { describe, expect, test } from 'vitest';
import { formatBytes } from './format';

describe('formatBytes', () => {
  test.each([
    [0, '0 o'],
    [1023, '1023 o'],
    [1024, '1 Ko'],
    [1536, '2 Ko'],
    [1_048_575, '1024 Ko'],
    [1_048_576, '1,0 Mo'],
    [1_572_864, '1,5 Mo'],
    [10 * 1_048_576 + 52_429, '10,1 Mo'],
  ])('%i octets → %s', (octets, texte) => {
    expect(formatBytes(octets)).toBe(texte);
  });
});
