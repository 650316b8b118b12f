// The records' queue in IndexedDB: one object store keyed by the record key, with the order of
// arrival kept in a running number so the oldest go first.
import type { RecordStore } from './queue';
import type { StudyRecord } from './records';

const STORE = 'records';

// One database per user, so records made under one name are never sent with another's session.
function open(user: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open(`kestrova-records:${user}`, 1);
    opening.onupgradeneeded = () => {
      const store = opening.result.createObjectStore(STORE, { keyPath: 'seq', autoIncrement: true });
      store.createIndex('key', 'record.key', { unique: true });
    };
    opening.onsuccess = () => resolve(opening.result);
    opening.onerror = () => reject(opening.error);
  });
}

function done(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error);
  });
}

export class IndexedDbStore implements RecordStore {
  private readonly db: Promise<IDBDatabase>;

  constructor(user: string) {
    this.db = open(user);
  }

  async all(): Promise<StudyRecord[]> {
    const db = await this.db;
    const reading = db.transaction(STORE).objectStore(STORE).getAll();
    return new Promise((resolve, reject) => {
      reading.onsuccess = () => resolve((reading.result as { record: StudyRecord }[]).map((row) => row.record));
      reading.onerror = () => reject(reading.error);
    });
  }

  async put(record: StudyRecord): Promise<void> {
    const db = await this.db;
    const transaction = db.transaction(STORE, 'readwrite');
    const store = transaction.objectStore(STORE);
    // A key already queued is kept once.
    const seen = store.index('key').count(record.key);
    seen.onsuccess = () => {
      if (seen.result === 0) store.add({ record });
    };
    await done(transaction);
  }

  async remove(keys: string[]): Promise<void> {
    const db = await this.db;
    const transaction = db.transaction(STORE, 'readwrite');
    const index = transaction.objectStore(STORE).index('key');
    for (const key of keys) {
      const found = index.getKey(key);
      found.onsuccess = () => {
        if (found.result !== undefined) transaction.objectStore(STORE).delete(found.result);
      };
    }
    await done(transaction);
  }
}
