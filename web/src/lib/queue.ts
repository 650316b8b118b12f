// The records waiting to reach the study service. Every record is kept (IndexedDB in the browser)
// before anything is sent, and leaves the queue only when the service has accounted for it:
// stored, already there, or refused for good. Network errors, a busy service (429, 5xx) and a lost
// session keep the records for a later pass; a batch refused for its size goes again in halves.
import type { StudyRecord } from './records';

export interface RecordStore {
  // Oldest first.
  all(): Promise<StudyRecord[]>;
  put(record: StudyRecord): Promise<void>;
  remove(keys: string[]): Promise<void>;
}

// What the service answered to a POST of records; status 0 when no answer came.
export interface PostAnswer {
  status: number;
  body: unknown;
}
export type PostRecords = (records: StudyRecord[]) => Promise<PostAnswer>;

export type FlushOutcome = 'sent' | 'offline' | 'busy' | 'loggedOut' | 'refused';

// The host takes at most 100 records in one request.
export const BATCH_SIZE = 100;

export class MemoryStore implements RecordStore {
  private records: StudyRecord[] = [];
  async all() {
    return [...this.records];
  }
  async put(record: StudyRecord) {
    if (!this.records.some((r) => r.key === record.key)) this.records.push(record);
  }
  async remove(keys: string[]) {
    const gone = new Set(keys);
    this.records = this.records.filter((r) => !gone.has(r.key));
  }
}

interface Accounting {
  stored: number;
  duplicates: number;
  rejected: string[];
}

function accountingOf(body: unknown): Accounting | null {
  if (typeof body !== 'object' || body === null) return null;
  const { stored, duplicates, rejected } = body as Record<string, unknown>;
  if (!Number.isInteger(stored) || !Number.isInteger(duplicates) || !Array.isArray(rejected)) return null;
  const keys: string[] = [];
  for (const item of rejected) {
    if (typeof item !== 'object' || item === null || typeof (item as { key?: unknown }).key !== 'string')
      return null;
    keys.push((item as { key: string }).key);
  }
  return { stored: stored as number, duplicates: duplicates as number, rejected: keys };
}

export class RecordQueue {
  private flushing: Promise<FlushOutcome> | null = null;
  private again = false;
  private listeners = new Set<(waiting: number) => void>();

  constructor(
    private readonly store: RecordStore,
    private readonly post: PostRecords,
    private readonly batchSize = BATCH_SIZE,
  ) {}

  // Keeps a record; it is stored before this resolves.
  async add(record: StudyRecord): Promise<void> {
    await this.store.put(record);
    await this.announce();
  }

  async waiting(): Promise<number> {
    return (await this.store.all()).length;
  }

  // Told the number of waiting records after every change.
  subscribe(listener: (waiting: number) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Sends what waits, oldest first. One pass at a time, so a record is never in two requests at
  // once: a call during a pass is answered by a further pass right after it (a record added
  // while the last batch was on its way goes then, not at the next occasion).
  flush(): Promise<FlushOutcome> {
    if (this.flushing) {
      this.again = true;
      return this.flushing;
    }
    this.flushing = (async () => {
      let outcome: FlushOutcome;
      do {
        this.again = false;
        outcome = await this.pass();
      } while (this.again && outcome === 'sent');
      return outcome;
    })().finally(() => {
      this.flushing = null;
    });
    return this.flushing;
  }

  private async pass(): Promise<FlushOutcome> {
    let size = this.batchSize;
    try {
      for (;;) {
        const batch = (await this.store.all()).slice(0, size);
        if (batch.length === 0) return 'sent';
        let answer: PostAnswer;
        try {
          answer = await this.post(batch);
        } catch {
          return 'offline';
        }
        if (answer.status === 413 && batch.length > 1) {
          size = Math.ceil(batch.length / 2);
          continue;
        }
        if (answer.status === 0) return 'offline';
        if (answer.status === 401) return 'loggedOut';
        if (answer.status === 429 || answer.status >= 500) return 'busy';
        const accounting = answer.status === 200 ? accountingOf(answer.body) : null;
        // Every record of the batch must be accounted for; an answer that says less is not
        // trusted with the queue.
        if (!accounting || accounting.stored + accounting.duplicates + accounting.rejected.length !== batch.length)
          return 'refused';
        await this.store.remove(batch.map((r) => r.key));
      }
    } finally {
      await this.announce();
    }
  }

  private async announce() {
    if (this.listeners.size === 0) return;
    const count = await this.waiting();
    for (const listener of this.listeners) listener(count);
  }
}
