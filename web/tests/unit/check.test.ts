import { describe, expect, it } from 'vitest';
import { isCorrect, letters, normalDigits, optionMark, rightAnswerText, toggleChoice } from '../../src/lib/check';
import { examRecord, makeRecordKey } from '../../src/lib/records';
import { restoreDrill, shuffled, walkDrill } from '../../src/lib/drill';
import type { Question } from '../../src/lib/check';
import { chartLow, chartPoints, scoreY } from '../../src/lib/chart';

describe('answer checking', () => {
  it.each([
    ['2', '2', true],
    ['1', '2', false],
    ['431', '134', true],
    ['13', '134', false],
    ['1234', '134', false],
    ['', '1', false],
    ['11', '1', true],
  ])('%s against %s', (chosen, right, correct) => {
    expect(isCorrect(chosen, right)).toBe(correct);
  });

  it('normalises and letters the digits', () => {
    expect(normalDigits('4a31')).toBe('134');
    expect(letters('431')).toBe('ACD');
  });

  it('writes a true/false answer as its word', () => {
    expect(rightAnswerText({ kind: 'truefalse', options: ['正确', '错误'], answer: '2' })).toBe('错误');
    expect(rightAnswerText({ kind: 'multiple', options: ['a', 'b', 'c', 'd'], answer: '124' })).toBe('ABD');
  });

  it('toggles multiple choices and replaces single ones', () => {
    expect(toggleChoice('single', '1', '3')).toBe('3');
    expect(toggleChoice('truefalse', '', '2')).toBe('2');
    expect(toggleChoice('multiple', '14', '2')).toBe('124');
    expect(toggleChoice('multiple', '124', '2')).toBe('14');
  });

  it.each([
    ['1', '1', '1', 'right'],
    ['2', '1', '12', 'missed'],
    ['3', '3', '12', 'wrong'],
    ['4', '3', '12', 'none'],
  ])('marks option %s (chosen %s, right %s) %s', (digit, chosen, right, mark) => {
    expect(optionMark(digit, chosen, right)).toBe(mark);
  });
});

describe('records and drills', () => {
  it('makes keys of 32 lower-case hex digits from 128 random bits', () => {
    const key = makeRecordKey((b) => b.set([0xab, 0xcd, 0x01, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0e]));
    expect(key).toBe('abcd01ff00000000000000000000000e');
    const real = new Set(Array.from({ length: 100 }, () => makeRecordKey()));
    expect(real.size).toBe(100);
    for (const k of real) expect(k).toMatch(/^[0-9a-f]{32}$/);
  });

  it('keeps an exam record inside what the service takes', () => {
    const zero = () => undefined;
    expect(examRecord({ subject: 4, score: 100.4, passed: true, seconds: 9000, mock: true }, 5, zero)).toMatchObject({ score: 100, seconds: 7200 });
    expect(examRecord({ subject: 1, score: -3, passed: false, seconds: -1, mock: true }, 5, zero)).toMatchObject({ score: 0, seconds: 0 });
  });

  const bank = [3, 5, 8, 9].map((index) => ({ index }) as Question);
  it.each([
    ['resumes at the first question not yet walked', 8, 2],
    ['starts over when every question is done', 0, 0],
    ['starts at the beginning when the index is not in the bank', 4, 0],
  ])('walk %s', (_name, next, position) => {
    const drill = walkDrill(1, bank, next);
    expect(drill.indexes).toEqual([3, 5, 8, 9]);
    expect(drill.position).toBe(position);
    expect(drill.mode).toBe('walk');
  });

  it('shuffles into a permutation decided by the randomness', () => {
    const list = Array.from({ length: 20 }, (_, i) => i);
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const once = shuffled(list, random);
    expect([...once].sort((a, b) => a - b)).toEqual(list);
    expect(once).not.toEqual(list);
    expect(shuffled(list, () => 0.999)).toEqual(list);
  });

  it('reads a stored drill back, keeping the position inside it', () => {
    const drill = { subject: 1, mode: 'book', title: '错题本', indexes: [4, 6], position: 9 };
    expect(restoreDrill(JSON.stringify(drill))?.position).toBe(1);
    expect(restoreDrill(JSON.stringify({ ...drill, indexes: [] }))).toBeNull();
    expect(restoreDrill('nonsense')).toBeNull();
  });
});

describe('exam chart', () => {
  it.each([
    [[84, 94], 60],
    [[42, 95], 40],
    [[0], 0],
    [[], 60],
  ])('starts the scale of %j at %i', (scores, low) => {
    expect(chartLow(scores)).toBe(low);
  });

  it('puts the pass line and the scores inside the box, a lone exam in the middle', () => {
    const box = { width: 300, height: 100, margin: 10, low: 60 };
    expect(scoreY(100, box)).toBe(10);
    expect(scoreY(60, box)).toBe(90);
    expect(scoreY(20, box)).toBe(90);
    expect(chartPoints([90], box)).toEqual([{ x: 150, y: scoreY(90, box), score: 90 }]);
    expect(chartPoints([70, 80, 90], box).map((p) => p.x)).toEqual([10, 150, 290]);
  });
});
