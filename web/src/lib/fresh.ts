// A reading asked of the network, or, when the network is slow to answer, the one kept from an
// earlier visit so the page can go on at once (the caller checks the fresh one when it comes).

export interface Reading<T> {
  value: T | null;
  // True when the value is the kept one (or none at all because the fresh one failed).
  kept: boolean;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The fresh value when it comes within waitMs; after that the kept one if there is one, else the
// fresh one whenever it comes. A fresh reading that failed (null) gives way to the kept one.
export async function freshOrKept<T>(fresh: Promise<T | null>, kept: () => Promise<T | null>, waitMs: number,
  wait: (ms: number) => Promise<void> = sleep): Promise<Reading<T>> {
  const late = Symbol('late');
  const first = await Promise.race([fresh, wait(waitMs).then(() => late)]);
  if (first !== late) return first !== null ? { value: first as T, kept: false } : { value: await kept(), kept: true };
  const old = await kept();
  if (old !== null) return { value: old, kept: true };
  return { value: await fresh, kept: false };
}
