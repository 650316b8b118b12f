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
  private questions = new Map<string, Promise<Question>>();
  // The service's reading of the walk, still on its way when a kept one started 顺序练习.
  private walkCheck: Promise<api.Progress | null> | null = null;

  // Records go out only once the host has said this is its session's learner: a learner
  // remembered by the device may not be the one whose cookie the browser now holds.
  private confirm!: () => void;
  private readonly confirmed = new Promise<void>((resolve) => {
    this.confirm = resolve;
  });

  constructor(readonly me: api.Me) {
    this.queue = new RecordQueue(new IndexedDbStore(me.name), (records) => this.confirmed.then(() => api.postRecords(records)));
  }

  // The host (or, offline, the device's memory) has vouched for the learner.
  vouched() {
    this.confirm();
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

  // One question asked for alone (the first one a page shows), once per visit.
  question(subject: number, index: number): Promise<Question> {
    const key = `${subject}:${index}`;
    let loading = this.questions.get(key);
    if (!loading) {
      loading = api.question(subject, index);
      loading.catch(() => this.questions.delete(key));
      this.questions.set(key, loading);
    }
    return loading;
  }

  setWalkCheck(check: Promise<api.Progress | null> | null) {
    this.walkCheck = check;
  }
  takeWalkCheck(): Promise<api.Progress | null> | null {
    const check = this.walkCheck;
    this.walkCheck = null;
    return check;
  }

  // Whether the subject's bank is loaded or on its way.
  hasBank(subject: number): boolean {
    return this.banks.has(subject);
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
