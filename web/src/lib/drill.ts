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
  // A walk begun before the bank's order was known: indexes hold only the question it starts at,
  // and completeWalk puts it in its place in the whole bank once the bank is there.
  partial?: boolean;
}

// The bank's questions in bank order, from the first one not yet walked (next: the service's
// lowest unanswered index, 0 when every question is done: the walk starts over).
export function walkDrill(subject: number, bank: Question[], next: number): Drill {
  const indexes = bank.map((q) => q.index);
  const position = Math.max(0, indexes.indexOf(next));
  return { subject, mode: 'walk', title: '顺序练习', indexes, position };
}

// A walk from the service's next question, shown before the whole bank has come (next: as for
// walkDrill, and not 0, whose place is only known from the bank).
export function walkStart(subject: number, next: number): Drill {
  return { subject, mode: 'walk', title: '顺序练习', indexes: [next], position: 0, partial: true };
}

// The whole walk around the question a partial one shows; any other drill as it is.
export function completeWalk(drill: Drill, bank: Question[]): Drill {
  if (!drill.partial) return drill;
  return walkDrill(drill.subject, bank, drill.indexes[drill.position]);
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
