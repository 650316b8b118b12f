import { describe, expect, it } from 'vitest';
import { MemoryStore, RecordQueue, type PostAnswer } from '../../src/lib/queue';
import { answerRecord, type StudyRecord } from '../../src/lib/records';

// Counting bytes: each record gets a key from a running number.
function counter() {
  let n = 0;
  return (bytes: Uint8Array) => {
    n += 1;
    bytes.fill(0);
    bytes[15] = n & 0xff;
    bytes[14] = n >> 8;
  };
}

function records(count: number): StudyRecord[] {
  const random = counter();
  return Array.from({ length: count }, (_, i) =>
    answerRecord({ subject: 1, index: i + 1, chosen: '1', right: '1', correct: true, mode: 'walk' }, 1000 + i, random));
}

// The study service as far as the queue sees it: it keeps a key once, and can be made to fail.
class FakeService {
  keys: string[] = [];
  requests: StudyRecord[][] = [];
  failWith: number | 'network' | null = null;
  maxBatch = Infinity;
  refuse = new Set<string>();
  undercount = false;

  post = async (batch: StudyRecord[]): Promise<PostAnswer> => {
    this.requests.push(batch);
    if (this.failWith === 'network') throw new TypeError('Failed to fetch');
    if (this.failWith !== null) return { status: this.failWith, body: { error: 'no' } };
    if (batch.length > this.maxBatch) return { status: 413, body: { error: 'too large' } };
    let stored = 0;
    let duplicates = 0;
    const rejected: { key: string; error: string }[] = [];
    for (const r of batch) {
      if (this.refuse.has(r.key)) rejected.push({ key: r.key, error: 'bad index' });
      else if (this.keys.includes(r.key)) duplicates += 1;
      else {
        this.keys.push(r.key);
        stored += 1;
      }
    }
    if (this.undercount) stored -= 1;
    return { status: 200, body: { stored, duplicates, rejected } };
  };
}

async function queueWith(service: FakeService, list: StudyRecord[], batch?: number) {
  const store = new MemoryStore();
  const queue = new RecordQueue(store, service.post, batch);
  for (const r of list) await queue.add(r);
  return { store, queue };
}

describe('RecordQueue', () => {
  it('sends every record once, oldest first, in batches of at most 100', async () => {
    const service = new FakeService();
    const list = records(250);
    const { queue } = await queueWith(service, list);
    expect(await queue.flush()).toBe('sent');
    expect(service.requests.map((b) => b.length)).toEqual([100, 100, 50]);
    expect(service.keys).toEqual(list.map((r) => r.key));
    expect(await queue.waiting()).toBe(0);
  });

  it.each([
    ['no network', 'network' as const, 'offline'],
    ['no answer', 0, 'offline'],
    ['a lost session', 401, 'loggedOut'],
    ['too many records', 429, 'busy'],
    ['a busy service', 503, 'busy'],
    ['an unexpected status', 400, 'refused'],
  ])('keeps the records on %s and sends them later, each once', async (_name, failure, outcome) => {
    const service = new FakeService();
    const list = records(5);
    const { queue } = await queueWith(service, list);
    service.failWith = failure;
    expect(await queue.flush()).toBe(outcome);
    expect(await queue.waiting()).toBe(5);
    service.failWith = null;
    expect(await queue.flush()).toBe('sent');
    expect(service.keys).toEqual(list.map((r) => r.key));
    expect(await queue.waiting()).toBe(0);
  });

  it('counts a record sent again as a duplicate, not a second answer', async () => {
    const service = new FakeService();
    const list = records(3);
    // The first answer was lost on the way back: the service stored the batch, the queue kept it.
    service.keys.push(list[0].key, list[1].key);
    const { queue } = await queueWith(service, list);
    expect(await queue.flush()).toBe('sent');
    expect(service.keys).toEqual(list.map((r) => r.key));
    expect(await queue.waiting()).toBe(0);
  });

  it('keeps a key once however often it is added', async () => {
    const service = new FakeService();
    const [one] = records(1);
    const { queue } = await queueWith(service, [one, one, { ...one }]);
    expect(await queue.waiting()).toBe(1);
  });

  it('sends a batch refused for its size again in halves', async () => {
    const service = new FakeService();
    service.maxBatch = 2;
    const list = records(7);
    const { queue } = await queueWith(service, list);
    expect(await queue.flush()).toBe('sent');
    expect(service.keys).toEqual(list.map((r) => r.key));
    expect(service.requests.filter((b) => b.length <= 2).length).toBeGreaterThanOrEqual(4);
  });

  it('drops records refused for good and keeps the queue when the answer does not account for all', async () => {
    const service = new FakeService();
    const list = records(4);
    service.refuse.add(list[1].key);
    const { queue } = await queueWith(service, list);
    expect(await queue.flush()).toBe('sent');
    expect(await queue.waiting()).toBe(0);
    expect(service.keys).toEqual([list[0].key, list[2].key, list[3].key]);

    const more = records(6).slice(4);
    for (const r of more) await queue.add(r);
    service.undercount = true;
    expect(await queue.flush()).toBe('refused');
    expect(await queue.waiting()).toBe(2);
  });

  it('runs one pass at a time, so no record is in two requests', async () => {
    const service = new FakeService();
    const list = records(3);
    const { queue } = await queueWith(service, list);
    const [a, b] = await Promise.all([queue.flush(), queue.flush()]);
    expect([a, b]).toEqual(['sent', 'sent']);
    expect(service.requests).toHaveLength(1);
    expect(service.keys).toEqual(list.map((r) => r.key));
  });

  it('sends a record added just after a pass found the queue empty in a further pass', async () => {
    const service = new FakeService();
    const [first, second] = records(2);
    const { store, queue } = await queueWith(service, [first]);
    const all = store.all.bind(store);
    let added = false;
    store.all = async () => {
      const seen = await all();
      // The answer comes in right after this read, and its flush finds the pass still running.
      if (seen.length === 0 && !added) {
        added = true;
        await queue.add(second);
        void queue.flush();
      }
      return seen;
    };
    expect(await queue.flush()).toBe('sent');
    expect(service.keys).toEqual([first.key, second.key]);
    expect(await all()).toEqual([]);
  });

  it('tells its listeners how many records wait', async () => {
    const service = new FakeService();
    service.failWith = 'network';
    const { queue } = await queueWith(service, []);
    const told: number[] = [];
    queue.subscribe((n) => told.push(n));
    for (const r of records(2)) await queue.add(r);
    await queue.flush();
    service.failWith = null;
    await queue.flush();
    expect(told).toEqual([1, 2, 2, 0]);
  });
});
