// What belongs to the logged-in learner: the records' queue, the bank as loaded once per visit, the
// stored practice run and mock exam, and the font size of questions.
import * as api from './lib/api';
import type { Question } from './lib/check';
import { restoreDrill, type Drill } from './lib/drill';
import { IndexedDbStore } from './lib/idb';
import { restoreMock, type MockState } from './lib/mock';
import { RecordQueue } from './lib/queue';

export class Session {
  readonly queue: RecordQueue;
  private banks = new Map<number, Promise<Map<number, Question>>>();
  private orders = new Map<number, Question[]>();

  constructor(readonly me: api.Me) {
    this.queue = new RecordQueue(new IndexedDbStore(me.name), api.postRecords);
  }

  // The subject's questions by index, in bank order through bankOrder.
  bank(subject: number): Promise<Map<number, Question>> {
    let loading = this.banks.get(subject);
    if (!loading) {
      loading = api.bank(subject).then((b) => {
        this.orders.set(subject, b.questions);
        return new Map(b.questions.map((q) => [q.index, q]));
      });
      loading.catch(() => this.banks.delete(subject));
      this.banks.set(subject, loading);
    }
    return loading;
  }

  async bankOrder(subject: number): Promise<Question[]> {
    await this.bank(subject);
    return this.orders.get(subject) ?? [];
  }

  private storageKey(what: string) {
    return `kestrova.${what}:${this.me.name}`;
  }

  drill(): Drill | null {
    return restoreDrill(localStorage.getItem(this.storageKey('drill')));
  }
  saveDrill(drill: Drill) {
    localStorage.setItem(this.storageKey('drill'), JSON.stringify(drill));
  }

  mock(): MockState | null {
    return restoreMock(localStorage.getItem(this.storageKey('mock')));
  }
  saveMock(state: MockState | null) {
    if (state) localStorage.setItem(this.storageKey('mock'), JSON.stringify(state));
    else localStorage.removeItem(this.storageKey('mock'));
  }
}

export const SUBJECTS = [
  { number: 1, name: '科目一' },
  { number: 4, name: '科目四' },
];
export const subjectName = (subject: number) => (subject === 1 ? '科目一' : '科目四');

// The question font size in pixels, A− and A+ move it in steps; remembered on this device.
const FONT_KEY = 'kestrova.fontSize';
export const FONT_SIZES = [14, 16, 18, 20, 22, 24, 28];
export function storedFontSize(): number {
  const size = Number(localStorage.getItem(FONT_KEY));
  return FONT_SIZES.includes(size) ? size : 18;
}
export function applyFontSize(size: number) {
  localStorage.setItem(FONT_KEY, String(size));
  document.documentElement.style.setProperty('--question-size', `${size}px`);
}
