import { describe, expect, it } from 'vitest';
import type { Learner, LearnerSubject } from '../../src/lib/api';
import { sortLearners } from '../../src/lib/learners';

function learner(name: string, lastActivity: number | null, accuracy: number | null, probability: number | null): Learner {
  const subject = { accuracy, readiness: { basis: 0, minimum: 50, probability, expected: null } } as LearnerSubject;
  return { name, lastActivity, subjects: { '1': subject } };
}

const list = [
  learner('甲', 300, 0.5, null),
  learner('乙', null, 0.9, 0.7),
  learner('丙', 500, null, 0.2),
];

describe('sortLearners', () => {
  it.each([
    ['activity', ['丙', '甲', '乙']],
    ['accuracy', ['乙', '甲', '丙']],
    ['readiness', ['乙', '丙', '甲']],
  ] as const)('by %s puts the largest first and learners without a value last', (key, names) => {
    expect(sortLearners(list, key, 1).map((l) => l.name)).toEqual(names);
  });

  it('treats a subject the learner has no entry for as no value', () => {
    expect(sortLearners(list, 'accuracy', 4).map((l) => l.name)).toEqual(['甲', '乙', '丙']);
  });
});
