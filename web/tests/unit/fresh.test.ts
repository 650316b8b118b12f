import { describe, expect, it } from 'vitest';
import { freshOrKept } from '../../src/lib/fresh';

// Time is steps here: the wait resolves when the test says so, the fresh reading likewise.
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('freshOrKept', () => {
  const cases: { name: string; freshFirst: boolean; fresh: number | null; kept: number | null; value: number | null; isKept: boolean }[] = [
    { name: 'a fresh reading in time wins over a kept one', freshFirst: true, fresh: 7, kept: 3, value: 7, isKept: false },
    { name: 'a slow network gives the kept reading', freshFirst: false, fresh: 7, kept: 3, value: 3, isKept: true },
    { name: 'a slow network and nothing kept waits for the fresh one', freshFirst: false, fresh: 7, kept: null, value: 7, isKept: false },
    { name: 'a failed fresh reading gives the kept one', freshFirst: true, fresh: null, kept: 3, value: 3, isKept: true },
    { name: 'a failed fresh reading and nothing kept gives nothing', freshFirst: true, fresh: null, kept: null, value: null, isKept: true },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const fresh = deferred<number | null>();
      const timer = deferred<void>();
      const reading = freshOrKept(fresh.promise, async () => c.kept, 100, () => timer.promise);
      if (c.freshFirst) {
        fresh.resolve(c.fresh);
      } else {
        timer.resolve();
        // The fresh reading comes only after the wait is over.
        setTimeout(() => fresh.resolve(c.fresh), 0);
      }
      expect(await reading).toEqual({ value: c.value, kept: c.isKept });
    });
  }
});
