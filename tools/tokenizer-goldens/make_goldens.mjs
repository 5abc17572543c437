// Builds the small tokenizer.json files of the tests (trained on corpus-fr.txt or written out
// here) and records, for each test sentence, what the reference implementation of the format
// gives: ids, tokens, byte offsets and special-tokens mask, with and without special tokens.
//
// Usage: node make_goldens.mjs <output folder>   (run through generate.sh)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const here = path.dirname(new URL(import.meta.url).pathname);
const tk = require(path.join(here, 'node_modules/@anush008/tokenizers'));
const out = process.argv[2];
if (!out) throw new Error('usage: node make_goldens.mjs <output folder>');
fs.mkdirSync(out, { recursive: true });
const corpus = path.join(here, 'corpus-fr.txt');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tokgold-'));

// Trains `model` with the given pipeline and returns the saved tokenizer.json as an object.
function train(name, model, setup) {
  const t = new tk.Tokenizer(model);
  setup(t);
  t.train([corpus]);
  const file = path.join(tmp, `${name}.json`);
  t.save(file);
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

// Vocabulary object -> [token, id] in id order.
const byId = (vocab) => Object.entries(vocab).sort((a, b) => a[1] - b[1]);

// The first `keep` entries of a trained vocabulary, renumbered after `front` (special tokens).
function reshapeVocab(vocab, front, keep, back = []) {
  const out = {};
  let id = 0;
  for (const t of front) out[t] = id++;
  for (const [t] of byId(vocab).slice(0, keep)) if (!(t in out)) out[t] = id++;
  for (const t of back) if (!(t in out)) out[t] = id++;
  return out;
}

function special(content, id, extra = {}) {
  return { id, content, single_word: false, lstrip: false, rstrip: false, normalized: false, special: true, ...extra };
}

// A template processor; its pair template is the single one twice, the second time for B.
function template(single, specials) {
  const pieces = (seq, type) => single.split(' ').map((p) =>
    p === '$A' ? { Sequence: { id: seq, type_id: type } } : { SpecialToken: { id: p, type_id: type } });
  return {
    type: 'TemplateProcessing',
    single: pieces('A', 0),
    pair: [...pieces('A', 0), ...pieces('B', 1)],
    special_tokens: Object.fromEntries(specials.map(([t, id]) => [t, { id: t, ids: [id], tokens: [t] }])),
  };
}

function document({ normalizer = null, pre_tokenizer = null, post_processor = null, model, added_tokens = [] }) {
  return {
    version: '1.0', truncation: null, padding: null, added_tokens,
    normalizer, pre_tokenizer, post_processor, decoder: null, model,
  };
}

const bertSpecials = ['[PAD]', '[UNK]', '[CLS]', '[SEP]', '[MASK]'];
const bertAdded = bertSpecials.map((t, i) => special(t, i));

const files = {};

// The configuration of the project's own model: case and accents kept.
{
  const cased = { cleanText: true, handleChineseChars: true, stripAccents: false, lowercase: false };
  const trained = train('wp-cased', tk.WordPiece.init({}, { unkToken: '[UNK]' }), (t) => {
    t.setNormalizer(tk.bertNormalizer(cased));
    t.setPreTokenizer(tk.bertPreTokenizer());
  });
  const model = { ...trained.model, vocab: reshapeVocab(trained.model.vocab, bertSpecials, 700) };
  files['wordpiece-cased'] = document({
    normalizer: { type: 'BertNormalizer', clean_text: true, handle_chinese_chars: true, strip_accents: false, lowercase: false },
    pre_tokenizer: { type: 'BertPreTokenizer' },
    post_processor: template('[CLS] $A [SEP]', [['[CLS]', 2], ['[SEP]', 3]]),
    model, added_tokens: bertAdded,
  });
  // Same vocabulary, Unicode composition and the whitespace pre-tokenizer.
  files['wordpiece-nfc'] = document({
    normalizer: { type: 'NFC' },
    pre_tokenizer: { type: 'Whitespace' },
    post_processor: { type: 'BertProcessing', sep: ['[SEP]', 3], cls: ['[CLS]', 2] },
    model, added_tokens: bertAdded,
  });
  // Same vocabulary, compatibility decomposition and a chain of splits.
  files['wordpiece-split'] = document({
    normalizer: { type: 'Sequence', normalizers: [{ type: 'NFKD' }, { type: 'Strip', strip_left: true, strip_right: true }] },
    pre_tokenizer: {
      type: 'Sequence', pretokenizers: [
        { type: 'Split', pattern: { String: ' ' }, behavior: 'Removed', invert: false },
        { type: 'Split', pattern: { Regex: "[-'’]" }, behavior: 'MergedWithPrevious', invert: false },
        { type: 'Split', pattern: { Regex: '\\p{L}+' }, behavior: 'Contiguous', invert: true },
        { type: 'Split', pattern: { Regex: '\\d' }, behavior: 'MergedWithNext', invert: false },
        { type: 'Split', pattern: { String: '@' }, behavior: 'Isolated', invert: false },
      ],
    },
    post_processor: { type: 'Sequence', processors: [{ type: 'BertProcessing', sep: ['[SEP]', 3], cls: ['[CLS]', 2] }] },
    model, added_tokens: bertAdded,
  });
}

// Lower-cased, accents removed, BERT post-processor; then the same with added tokens of every kind.
{
  const trained = train('wp-uncased', tk.WordPiece.init({}, { unkToken: '[UNK]' }), (t) => {
    t.setNormalizer(tk.bertNormalizer());
    t.setPreTokenizer(tk.bertPreTokenizer());
  });
  const model = { ...trained.model, vocab: reshapeVocab(trained.model.vocab, bertSpecials, 500) };
  const normalizer = { type: 'BertNormalizer', clean_text: true, handle_chinese_chars: true, strip_accents: null, lowercase: true };
  files['wordpiece-uncased'] = document({
    normalizer, pre_tokenizer: { type: 'BertPreTokenizer' },
    post_processor: { type: 'BertProcessing', sep: ['[SEP]', 3], cls: ['[CLS]', 2] },
    model, added_tokens: bertAdded,
  });
  const n = Object.keys(model.vocab).length;
  files['added-tokens'] = document({
    normalizer, pre_tokenizer: { type: 'WhitespaceSplit' },
    post_processor: template('[CLS] $A [SEP]', [['[CLS]', 2], ['[SEP]', 3]]),
    model,
    added_tokens: [
      ...bertAdded,
      special('[NOM]', n, { lstrip: true, rstrip: true }),
      { id: n + 1, content: '<date>', single_word: true, lstrip: false, rstrip: false, normalized: true, special: false },
      { id: n + 2, content: 'COVID', single_word: false, lstrip: false, rstrip: false, normalized: true, special: false },
      { id: n + 3, content: 'Mme', single_word: true, lstrip: false, rstrip: false, normalized: false, special: false },
      { id: n + 4, content: 'rue', single_word: false, lstrip: true, rstrip: false, normalized: false, special: false },
    ],
  });
}

// Byte-level BPE (merges as pairs) with the RoBERTa post-processor.
const byteAlphabet = tk.byteLevelAlphabet();
{
  const trained = train('bpe-bl', tk.BPE.empty(), (t) => {
    t.setPreTokenizer(tk.byteLevelPreTokenizer(true, true));
  });
  const merges = trained.model.merges.slice(0, 600);
  const vocab = {};
  let id = 0;
  for (const t of ['<s>', '<pad>', '</s>', '<unk>']) vocab[t] = id++;
  for (const c of [...byteAlphabet].sort()) vocab[c] = id++;
  for (const [a, b] of merges) if (!((a + b) in vocab)) vocab[a + b] = id++;
  const model = { ...trained.model, vocab, merges };
  const added = ['<s>', '<pad>', '</s>', '<unk>'].map((t, i) => special(t, i));
  files['bpe-bytelevel'] = document({
    pre_tokenizer: { type: 'ByteLevel', add_prefix_space: true, trim_offsets: true, use_regex: true },
    post_processor: { type: 'RobertaProcessing', sep: ['</s>', 2], cls: ['<s>', 0], trim_offsets: true, add_prefix_space: true },
    model, added_tokens: added,
  });
  // The same model with its merges in the older "a b" form, no prefix space, and a sequence of
  // post-processors.
  files['bpe-bytelevel-legacy'] = document({
    pre_tokenizer: { type: 'ByteLevel', add_prefix_space: false, trim_offsets: true, use_regex: true },
    post_processor: {
      type: 'Sequence', processors: [
        { type: 'ByteLevel', add_prefix_space: false, trim_offsets: true, use_regex: true },
        template('<s> $A </s>', [['<s>', 0], ['</s>', 2]]),
      ],
    },
    model: { ...model, merges: merges.map(([a, b]) => `${a} ${b}`) },
    added_tokens: added,
  });
}

// Character-level BPE with an unknown token that fuses, lower-casing and accent removal.
{
  const trained = train('bpe-classic', tk.BPE.empty(), (t) => {
    t.setNormalizer(tk.sequenceNormalizer([tk.nfdNormalizer(), tk.stripAccentsNormalizer(), tk.lowercase()]));
    t.setPreTokenizer(tk.whitespacePreTokenizer());
  });
  const merges = trained.model.merges.slice(0, 250);
  const alphabet = byId(trained.model.vocab).map(([t]) => t).filter((t) => [...t].length === 1 && !/[0-9]/.test(t));
  const vocab = {};
  let id = 0;
  for (const t of ['<s>', '</s>', '<unk>', ...alphabet]) vocab[t] = id++;
  for (const [a, b] of merges) if (!((a + b) in vocab)) vocab[a + b] = id++;
  const kept = merges.filter(([a, b]) => a in vocab && b in vocab);
  files['bpe-classic'] = document({
    normalizer: {
      type: 'Sequence', normalizers: [
        { type: 'NFD' }, { type: 'StripAccents' }, { type: 'Lowercase' },
        { type: 'Replace', pattern: { String: '’' }, content: "'" },
      ],
    },
    pre_tokenizer: {
      type: 'Sequence', pretokenizers: [
        { type: 'WhitespaceSplit' }, { type: 'Punctuation', behavior: 'Isolated' }, { type: 'Digits', individual_digits: true },
      ],
    },
    post_processor: template('<s> $A </s>', [['<s>', 0], ['</s>', 1]]),
    model: { ...trained.model, unk_token: '<unk>', fuse_unk: true, vocab, merges: kept },
    added_tokens: [special('<s>', 0), special('</s>', 1), special('<unk>', 2)],
  });
}

// BPE written out here: continuing-subword prefix, end-of-word suffix and byte fallback.
{
  const vocab = {};
  let id = 0;
  const add = (t) => { if (!(t in vocab)) vocab[t] = id++; };
  ['[CLS]', '[SEP]', '[UNK]'].forEach(add);
  for (let b = 0; b < 256; b++) add(`<0x${b.toString(16).toUpperCase().padStart(2, '0')}>`);
  const letters = 'abcdefghijklmnopqrstuvwxyzéèàçêôœ';
  for (const c of letters) { add(c); add(`##${c}`); add(`${c}</w>`); add(`##${c}</w>`); }
  const merges = [];
  const words = ['le', 'les', 'de', 'des', 'enfant', 'enfants', 'mère', 'père', 'sœur', 'rendez', 'vous', 'santé', 'famille', 'dossier'];
  for (const w of words) {
    const chars = [...w];
    // Merge left to right: w[0] + ##w[1] (+ </w> on the last).
    let cur = chars[0];
    for (let i = 1; i < chars.length; i++) {
      const last = i === chars.length - 1;
      const right = `##${chars[i]}${last ? '</w>' : ''}`;
      const merged = cur + right.slice(2);
      if (!merges.some(([a, b]) => a === cur && b === right)) merges.push([cur, right]);
      add(merged);
      cur = merged;
    }
  }
  files['bpe-handmade'] = document({
    normalizer: { type: 'Sequence', normalizers: [{ type: 'NFKC' }, { type: 'Lowercase' }] },
    pre_tokenizer: { type: 'Sequence', pretokenizers: [{ type: 'Whitespace' }] },
    post_processor: { type: 'BertProcessing', sep: ['[SEP]', 1], cls: ['[CLS]', 0] },
    model: {
      type: 'BPE', dropout: null, unk_token: '[UNK]', continuing_subword_prefix: '##', end_of_word_suffix: '</w>',
      fuse_unk: false, byte_fallback: false, ignore_merges: false, vocab, merges,
    },
    added_tokens: [special('[CLS]', 0), special('[SEP]', 1), special('[UNK]', 2)],
  });
}

// BPE written out here in the style of sentencepiece conversions: "▁" word marks, byte fallback,
// whole words taken from the vocabulary before any merge.
{
  const vocab = {};
  let id = 0;
  const add = (t) => { if (!(t in vocab)) vocab[t] = id++; };
  ['<unk>', '<s>', '</s>'].forEach(add);
  for (let b = 0; b < 256; b++) add(`<0x${b.toString(16).toUpperCase().padStart(2, '0')}>`);
  for (const c of '▁abcdefghijklmnopqrstuvwxyzéèàçêôœ') add(c);
  const merges = [];
  for (const w of ['▁le', '▁les', '▁de', '▁des', '▁enfant', '▁enfants', '▁mère', '▁père', '▁sœur', '▁santé']) {
    const chars = [...w];
    let cur = chars[0];
    for (let i = 1; i < chars.length; i++) {
      if (!merges.some(([a, b]) => a === cur && b === chars[i])) merges.push([cur, chars[i]]);
      cur += chars[i];
      add(cur);
    }
  }
  add('▁dossier');  // reachable only as a whole word
  add('▁famille');
  files['bpe-bytefallback'] = document({
    pre_tokenizer: { type: 'Metaspace', replacement: '▁', prepend_scheme: 'always', split: true },
    post_processor: template('<s> $A', [['<s>', 1]]),
    model: {
      type: 'BPE', dropout: null, unk_token: '<unk>', continuing_subword_prefix: null, end_of_word_suffix: null,
      fuse_unk: true, byte_fallback: true, ignore_merges: true, vocab, merges,
    },
    added_tokens: [special('<unk>', 0), special('<s>', 1), special('</s>', 2)],
  });
}

// Unigram with the Metaspace pre-tokenizer, an unknown piece and byte fallback.
{
  const trained = train('unigram', tk.Unigram.empty(), (t) => {
    t.setNormalizer(tk.nfkcNormalizer());
    t.setPreTokenizer(tk.metaspacePreTokenizer());
  });
  const pieces = trained.model.vocab.filter(([p]) => p !== '<unk>');
  const bytes = Array.from({ length: 256 }, (_, b) => [`<0x${b.toString(16).toUpperCase().padStart(2, '0')}>`, -30.0]);
  const vocab = [['<unk>', 0.0], ['</s>', 0.0], ...pieces.filter(([p]) => !/^<0x/.test(p)), ...bytes];
  const model = { type: 'Unigram', unk_id: 0, vocab, byte_fallback: true };
  const added = [special('<unk>', 0), special('</s>', 1)];
  files['unigram-metaspace'] = document({
    normalizer: {
      type: 'Sequence', normalizers: [
        { type: 'NFKC' },
        { type: 'Replace', pattern: { Regex: ' {2,}' }, content: ' ' },
      ],
    },
    pre_tokenizer: { type: 'Metaspace', replacement: '▁', prepend_scheme: 'always', split: true },
    post_processor: template('$A </s>', [['</s>', 1]]),
    model, added_tokens: added,
  });
  // The same model with the prefix added by normalizers and no pre-tokenizer (one piece per text).
  files['unigram-prepend'] = document({
    normalizer: {
      type: 'Sequence', normalizers: [
        { type: 'Prepend', prepend: '▁' },
        { type: 'Replace', pattern: { String: ' ' }, content: '▁' },
      ],
    },
    model: { ...model, byte_fallback: false }, added_tokens: added,
  });
  // And with Metaspace adding the prefix to the first piece only, without splitting.
  files['unigram-first'] = document({
    normalizer: { type: 'Lowercase' },
    pre_tokenizer: {
      type: 'Sequence', pretokenizers: [
        { type: 'Punctuation', behavior: 'MergedWithNext' },
        { type: 'Metaspace', replacement: '▁', prepend_scheme: 'first', split: false },
      ],
    },
    post_processor: { type: 'ByteLevel', add_prefix_space: true, trim_offsets: false, use_regex: true },
    model, added_tokens: added,
  });
}

const longWord = 'Anticonstitutionnellement'.repeat(5);
const sentences = [
  '',
  ' ',
  'Bonjour Madame Lefèvre, comment allez-vous ?',
  "L'assistante sociale a reçu M. Nguyen le 12 mars 2024.",
  'L’équipe s’est réunie aujourd’hui à Saint-Étienne.',
  'Le cœur de Mme Dubœuf ; les sœurs Œzdemir.',
  'Rendez-vous confirmé 👍 avec Chloé 👩‍👧 demain !',
  `Le mot ${longWord} dépasse la limite.`,
  'L’intergouvernementalisation des établissements médico-sociaux',
  '  espaces\tmultiples\n\net  retours  ',
  'Prix : 45\u00a0€, le 3\u202fjuin ; téléphone 06\u00a012\u00a034\u00a056\u00a078',
  'Décomposé : e\u0301le\u0300ve, Noe\u0308l, c\u0327a',
  'Ligatures ﬁn ﬂeur, m², ½ litre, Ｆｕｌｌ',
  'Contrôle\u0000nul\u0007 et \ufffd remplacement',
  'Mélange 中文字符 et 日本語',
  'Adresse : accueil.social@exemple.fr, https://exemple.fr/dossier?id=42',
  '[CLS] texte avec [SEP] jetons spéciaux [MASK]',
  'COVID-19 : le covid de Mme Dupont, rdv <date> avec [NOM]  Martin rue des Lilas',
  'Mme<date>Mmes [NOM]x',
  '« Je veux rentrer chez moi… » — dit-il.',
  'İstanbul ÉCOLE ÀÉÈÙ',
  "J'ai   2   enfants   ",
  'Jean-Pierre et Marie-Ève habitent 14 bis, rue des Œillets.',
  'les enfants de la famille, le dossier santé des sœurs, le père et la mère',
  '中文 École  ',
  '\u3000Éric ÉTÉ\u00a0',
];

// Byte offset of every code point index of `text` (Rust characters), plus the end.
function charToByte(text) {
  const map = [0];
  let b = 0;
  for (const ch of text) {
    b += Buffer.byteLength(ch, 'utf8');
    map.push(b);
  }
  return map;
}

const goldens = [];
for (const [name, doc] of Object.entries(files)) {
  const json = JSON.stringify(doc, null, 1);
  fs.writeFileSync(path.join(out, `${name}.json`), json + '\n');
  const t = tk.Tokenizer.fromString(json);
  const cases = [];
  for (const text of sentences) {
    const map = charToByte(text);
    for (const addSpecialTokens of [false, true]) {
      const e = await t.encode(text, null, { addSpecialTokens });
      cases.push({
        text, add_special_tokens: addSpecialTokens,
        ids: e.getIds(), tokens: e.getTokens(),
        offsets: e.getOffsets().map(([s, f]) => [map[s], map[f]]),
        special_tokens_mask: e.getSpecialTokensMask(),
      });
    }
  }
  const empty = await t.encode('', null, { addSpecialTokens: true });
  goldens.push({ tokenizer: `${name}.json`, special_token_count: empty.getLength(), cases });
}
fs.writeFileSync(path.join(out, 'goldens.json'), JSON.stringify({
  reference: '@anush008/tokenizers 0.6.0 (tokenizers 0.22), generated by tools/tokenizer-goldens',
  goldens,
}) + '\n');
fs.rmSync(tmp, { recursive: true, force: true });
console.log(`${goldens.length} tokenizers, ${goldens.reduce((n, g) => n + g.cases.length, 0)} cases`);
