import { describe, expect, it } from 'vitest';
import type { Question } from '../../src/lib/check';
import { completeWalk, restoreDrill, walkDrill, walkStart, type Drill } from '../../src/lib/drill';

// A bank whose order is not the order of its indexes, as an import may leave it.
const bank = [30, 10, 20, 40].map((index) => ({ index }) as Question);

describe('a walk begun before the bank came', () => {
  it('is put in its place in the bank order, at the question it showed', () => {
    const whole = completeWalk(walkStart(1, 20), bank);
    expect(whole).toEqual({ subject: 1, mode: 'walk', title: '顺序练习', indexes: [30, 10, 20, 40], position: 2 });
    expect(whole.partial).toBeUndefined();
    expect(whole).toEqual(walkDrill(1, bank, 20));
  });

  it('starts at the bank\'s first question when its question is no longer in the bank', () => {
    expect(completeWalk(walkStart(4, 99), bank).position).toBe(0);
  });

  it('leaves a drill that was whole from the start as it is', () => {
    const chapter: Drill = { subject: 1, mode: 'chapter', title: '交通标志', indexes: [40, 10], position: 1 };
    expect(completeWalk(chapter, bank)).toBe(chapter);
  });

  it('stays partial across a reload, so the page completes it then', () => {
    expect(restoreDrill(JSON.stringify(walkStart(1, 20)))).toMatchObject({ indexes: [20], position: 0, partial: true });
  });
});
