// A practice run: which questions, in which order, where the learner is, and the mode its answers
// are recorded under. Kept in the browser's storage so it goes on after a reload, also offline.
import type { Question } from './check';
import type { PracticeMode } from './records';

export interface Drill {
  subject: number;
  mode: PracticeMode;
  title: string;
  indexes: number[];
  position: number;
}

// The bank's questions in bank order, from the first one not yet walked (next: the service's
// lowest unanswered index, 0 when every question is done: the walk starts over).
export function walkDrill(subject: number, bank: Question[], next: number): Drill {
  const indexes = bank.map((q) => q.index);
  const position = Math.max(0, indexes.indexOf(next));
  return { subject, mode: 'walk', title: '顺序练习', indexes, position };
}

// The indexes shuffled (Fisher–Yates) with the given randomness (0 <= random() < 1).
export function shuffled(indexes: number[], random: () => number): number[] {
  const out = [...indexes];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

// Picture questions: those with a still picture (an animation is not played here).
export function kindDrill(bank: Question[], kind: string): number[] {
  if (kind === 'picture') return bank.filter((q) => q.picture !== null && !q.clip).map((q) => q.index);
  return bank.filter((q) => q.kind === kind).map((q) => q.index);
}

export function restoreDrill(text: string | null): Drill | null {
  if (!text) return null;
  try {
    const drill = JSON.parse(text) as Drill;
    if (!Array.isArray(drill.indexes) || drill.indexes.length === 0 || !Number.isInteger(drill.position))
      return null;
    drill.position = Math.max(0, Math.min(drill.indexes.length - 1, drill.position));
    return drill;
  } catch {
    return null;
  }
}
