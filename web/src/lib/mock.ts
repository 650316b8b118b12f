// The mock exam as the exam terminal runs it: a paper answered in any order from an answer grid,
// answers changeable until it is handed in, flags for another look, a warning when five minutes
// are left, handing in early, and the end when time is up. The clock is a deadline: the time left
// is always the deadline less now, so a phone that sleeps for five minutes loses five minutes.
// The state is plain data, kept in the browser's storage so a closed tab goes on where it was.
import { isCorrect, normalDigits, type QuestionKind } from './check';
import type { StudyRecord } from './records';

export interface MockPaper {
  subject: number;
  minutes: number;
  pointsEach: number;
  questions: { index: number; kind: QuestionKind }[];
}

export interface MockResult {
  score: number;
  passed: boolean;
  correct: number;
  answered: number;
  secondsUsed: number;
  timeUp: boolean;
}

export interface MockState {
  paper: MockPaper;
  startedAt: number;
  deadline: number;
  current: number;
  answers: string[];
  flags: boolean[];
  warned: boolean;
  result: MockResult | null;
  // The records of a handed-in paper not yet in the queue.
  unsent?: StudyRecord[];
}

export const PASS_SCORE = 90;
export const WARNING_SECONDS = 5 * 60;

export function startMock(paper: MockPaper, now: number): MockState {
  const count = paper.questions.length;
  return {
    paper,
    startedAt: now,
    deadline: now + paper.minutes * 60_000,
    current: 0,
    answers: Array(count).fill(''),
    flags: Array(count).fill(false),
    warned: false,
    result: null,
  };
}

// Whole seconds left, rounded up: the clock shows 0:00 only when the time is really over.
export function remainingSeconds(state: MockState, now: number): number {
  const left = Math.ceil((state.deadline - now) / 1000);
  return Math.max(0, Math.min(state.paper.minutes * 60, left));
}

export function clockText(seconds: number): string {
  const rest = Math.max(0, seconds);
  return `${Math.floor(rest / 60)}:${String(rest % 60).padStart(2, '0')}`;
}

export function jump(state: MockState, position: number): MockState {
  if (state.result || position < 0 || position >= state.paper.questions.length) return state;
  return { ...state, current: position };
}

// The current question's answer; an empty text takes it back.
export function answer(state: MockState, digits: string): MockState {
  if (state.result) return state;
  const answers = [...state.answers];
  answers[state.current] = normalDigits(digits);
  return { ...state, answers };
}

export function toggleFlag(state: MockState): MockState {
  if (state.result) return state;
  const flags = [...state.flags];
  flags[state.current] = !flags[state.current];
  return { ...state, flags };
}

export interface Cell {
  answered: boolean;
  flagged: boolean;
  current: boolean;
}
export function cells(state: MockState): Cell[] {
  return state.answers.map((a, i) => ({ answered: a !== '', flagged: state.flags[i], current: i === state.current }));
}

export function unansweredCount(state: MockState): number {
  return state.answers.filter((a) => a === '').length;
}

export function handInQuestion(unanswered: number): string {
  if (unanswered <= 0) return '所有题目都已作答，确定交卷吗？';
  return `还有 ${unanswered} 题未答，未答的题按答错计算。确定交卷吗？`;
}

export type Tick = 'running' | 'warning' | 'timeUp' | 'finished';

// What the clock says now: the warning once when five minutes or less are left, and the paper
// handed in by the clock when the time is over (rights: the right digits of each question).
export function tick(state: MockState, now: number, rights: (string | undefined)[]): [MockState, Tick] {
  if (state.result) return [state, 'finished'];
  const left = remainingSeconds(state, now);
  if (left <= 0) return [finish(state, now, rights, true), 'timeUp'];
  if (left <= WARNING_SECONDS && !state.warned) return [{ ...state, warned: true }, 'warning'];
  return [state, 'running'];
}

// Hands the paper in and scores it; a question whose right answer is unknown counts as wrong.
export function handIn(state: MockState, now: number, rights: (string | undefined)[]): MockState {
  return state.result ? state : finish(state, now, rights, false);
}

function finish(state: MockState, now: number, rights: (string | undefined)[], timeUp: boolean): MockState {
  let correct = 0;
  let answered = 0;
  state.answers.forEach((a, i) => {
    if (a !== '') answered += 1;
    const right = rights[i];
    if (right !== undefined && isCorrect(a, right)) correct += 1;
  });
  const score = correct * state.paper.pointsEach;
  const total = state.paper.minutes * 60;
  const result: MockResult = {
    score,
    passed: score >= PASS_SCORE,
    correct,
    answered,
    secondsUsed: timeUp ? total : total - remainingSeconds(state, now),
    timeUp,
  };
  return { ...state, result };
}

// A stored state read back; null for anything that is not a whole mock state.
export function restoreMock(text: string | null): MockState | null {
  if (!text) return null;
  try {
    const state = JSON.parse(text) as MockState;
    const count = state?.paper?.questions?.length;
    if (!Number.isInteger(count) || count === 0 || !Number.isFinite(state.deadline) ||
        !Array.isArray(state.answers) || state.answers.length !== count ||
        !Array.isArray(state.flags) || state.flags.length !== count)
      return null;
    return state;
  } catch {
    return null;
  }
}
