import { describe, expect, it } from 'vitest';
import type { QuestionKind } from '../../src/lib/check';
import * as mock from '../../src/lib/mock';

// Subject 4's paper: 20 true/false, 20 single, 10 multiple, 2 points each, 30 minutes.
function subjectFour(): mock.MockPaper {
  const kinds: QuestionKind[] = [...Array(20).fill('truefalse'), ...Array(20).fill('single'), ...Array(10).fill('multiple')];
  return { subject: 4, minutes: 30, pointsEach: 2, questions: kinds.map((kind, i) => ({ index: 1536 + i, kind })) };
}
const rightsOf = (paper: mock.MockPaper) => paper.questions.map((q) => (q.kind === 'multiple' ? '134' : '1'));
const START = 1_700_000_000_000;

// Answers the first n questions right and the rest as given.
function answered(state: mock.MockState, rights: string[], right: number, wrong = 0): mock.MockState {
  let s = state;
  for (let i = 0; i < right + wrong; i++) {
    s = mock.jump(s, i);
    s = mock.answer(s, i < right ? rights[i] : '2');
  }
  return s;
}

describe('mock exam clock', () => {
  it('runs to a deadline, so time away from the page is taken off', () => {
    const state = mock.startMock(subjectFour(), START);
    expect(mock.remainingSeconds(state, START)).toBe(1800);
    // A part second still shows the whole second: 0:00 only when the time is over.
    expect(mock.remainingSeconds(state, START + 999)).toBe(1800);
    expect(mock.remainingSeconds(state, START + 1000)).toBe(1799);
    // The phone was locked for five minutes.
    expect(mock.remainingSeconds(state, START + 5 * 60_000)).toBe(1500);
    expect(mock.remainingSeconds(state, START + 31 * 60_000)).toBe(0);
    expect(mock.remainingSeconds(state, START - 60_000)).toBe(1800);
  });

  it.each([
    [1800, '30:00'],
    [65, '1:05'],
    [0, '0:00'],
  ])('writes %i seconds as %s', (seconds, text) => {
    expect(mock.clockText(seconds)).toBe(text);
  });

  it('warns once at five minutes left and hands the paper in when the time is over', () => {
    const paper = subjectFour();
    const rights = rightsOf(paper);
    let state = answered(mock.startMock(paper, START), rights, 3);
    let tick: mock.Tick;
    [state, tick] = mock.tick(state, START + 24 * 60_000, rights);
    expect(tick).toBe('running');
    [state, tick] = mock.tick(state, START + 25 * 60_000, rights);
    expect(tick).toBe('warning');
    [state, tick] = mock.tick(state, START + 26 * 60_000, rights);
    expect(tick).toBe('running');
    [state, tick] = mock.tick(state, START + 30 * 60_000, rights);
    expect(tick).toBe('timeUp');
    expect(state.result).toEqual({ score: 6, passed: false, correct: 3, answered: 3, secondsUsed: 1800, timeUp: true });
    expect(mock.tick(state, START + 31 * 60_000, rights)[1]).toBe('finished');
  });

  it('warns at once when the page comes back after the five-minute mark', () => {
    const paper = subjectFour();
    const [, tick] = mock.tick(mock.startMock(paper, START), START + 29 * 60_000, rightsOf(paper));
    expect(tick).toBe('warning');
  });
});

describe('mock exam paper', () => {
  it('keeps the answer grid: answered, flagged, current, and answers taken back', () => {
    let state = mock.startMock(subjectFour(), START);
    state = mock.answer(state, '1');
    state = mock.toggleFlag(mock.jump(state, 2));
    state = mock.answer(mock.jump(state, 45), '41');
    expect(state.answers[45]).toBe('14');
    const cells = mock.cells(state);
    expect(cells[0]).toEqual({ answered: true, flagged: false, current: false });
    expect(cells[2]).toEqual({ answered: false, flagged: true, current: false });
    expect(cells[45]).toEqual({ answered: true, flagged: false, current: true });
    expect(mock.unansweredCount(state)).toBe(48);
    state = mock.answer(state, '');
    expect(mock.unansweredCount(state)).toBe(49);
    state = mock.toggleFlag(mock.jump(state, 2));
    expect(state.flags[2]).toBe(false);
    // Outside the paper nothing moves.
    expect(mock.jump(state, 50).current).toBe(2);
    expect(mock.jump(state, -1).current).toBe(2);
  });

  it.each([
    ['45 right of 50 passes at 90', 45, 0, 90, true],
    ['44 right fails at 88', 44, 6, 88, false],
    ['all right', 50, 0, 100, true],
  ])('scores %s', (_name, right, wrong, score, passed) => {
    const paper = subjectFour();
    const rights = rightsOf(paper);
    const state = mock.handIn(answered(mock.startMock(paper, START), rights, right, wrong), START + 600_000, rights);
    expect(state.result).toMatchObject({ score, passed, correct: right, answered: right + wrong, secondsUsed: 600, timeUp: false });
  });

  it('counts a multiple-choice answer right only with exactly the right options', () => {
    const paper = subjectFour();
    const rights = rightsOf(paper);
    let state = mock.startMock(paper, START);
    for (const [position, digits] of [[40, '341'], [41, '13'], [42, '1234']] as const)
      state = mock.answer(mock.jump(state, position), digits);
    const done = mock.handIn(state, START, rights);
    expect(done.result?.correct).toBe(1);
  });

  it('counts a question whose answer never arrived as wrong', () => {
    const paper = subjectFour();
    const rights: (string | undefined)[] = rightsOf(paper);
    rights[0] = undefined;
    const state = mock.handIn(mock.answer(mock.startMock(paper, START), '1'), START, rights);
    expect(state.result?.correct).toBe(0);
  });

  it('changes nothing once handed in', () => {
    const paper = subjectFour();
    const rights = rightsOf(paper);
    const done = mock.handIn(mock.startMock(paper, START), START + 1000, rights);
    expect(mock.answer(done, '1')).toBe(done);
    expect(mock.toggleFlag(done)).toBe(done);
    expect(mock.jump(done, 3)).toBe(done);
    expect(mock.handIn(done, START + 9000, rights)).toBe(done);
  });

  it('names the unanswered questions before handing in', () => {
    expect(mock.handInQuestion(3)).toBe('还有 3 题未答，未答的题按答错计算。确定交卷吗？');
    expect(mock.handInQuestion(0)).toBe('所有题目都已作答，确定交卷吗？');
  });

  it('goes on from storage with the same deadline, and refuses damaged state', () => {
    const paper = subjectFour();
    const state = mock.toggleFlag(mock.answer(mock.startMock(paper, START), '2'));
    const back = mock.restoreMock(JSON.stringify(state));
    expect(back).toEqual(state);
    expect(mock.remainingSeconds(back!, START + 120_000)).toBe(1680);
    for (const bad of [null, '', '{', '{}', JSON.stringify({ ...state, answers: ['1'] }), JSON.stringify({ ...state, deadline: 'x' })])
      expect(mock.restoreMock(bad)).toBeNull();
  });
});
