// The host's JSON API: the accounts and the bank under /web/, the study service under /study/.
// Every request is same-origin; the session cookie travels by itself.
import type { Question } from './check';
import type { PostAnswer } from './queue';
import type { StudyRecord } from './records';

export class ApiError extends Error {
  constructor(readonly status: number, message: string) {
    super(message);
  }
}

// The study service's errors are English; the learner reads these instead.
function messageFor(status: number, body: unknown): string {
  if (status === 0) return '网络连接不上，请检查网络后再试。';
  const own = typeof body === 'object' && body !== null ? (body as { error?: unknown }).error : undefined;
  if (typeof own === 'string' && /[\u4e00-\u9fff]/.test(own)) return own;
  if (status === 401) return '请先登录。';
  if (status === 429) return '请求太频繁，请稍后再试。';
  if (status >= 500) return '服务暂时不可用，请稍后再试。';
  return '请求没有成功。';
}

// Said when the host no longer knows the session (it ran out, or the learner logged out
// elsewhere): the app goes back to its log-in page, and what waits to be sent stays queued.
export const SESSION_LOST = 'kestrova:session-lost';
function sessionLost() {
  forgetEarly();
  window.dispatchEvent(new Event(SESSION_LOST));
}

// Reads the page's head asks for before the script runs (preload links). Each is taken once, by
// the first read of its path, and only while the session is the one the page opened with: an
// answer preloaded before a log-in or a log-out is never used after it.
const early = new Map<string, Promise<Response | null>>();
if (typeof document !== 'undefined') {
  for (const link of document.querySelectorAll<HTMLLinkElement>('link[rel="preload"][as="fetch"]')) {
    const path = link.getAttribute('href')!;
    early.set(path, fetch(path, { credentials: 'same-origin' }).catch(() => null));
  }
}
function forgetEarly() {
  early.clear();
}

async function earlyAnswer(path: string, init?: RequestInit): Promise<Response | null> {
  const taken = init ? undefined : early.get(path);
  if (!taken) return null;
  early.delete(path);
  return taken;
}

async function request<T>(path: string, init?: RequestInit): Promise<T> {
  let response: Response;
  try {
    response = (await earlyAnswer(path, init)) ?? (await fetch(path, { credentials: 'same-origin', ...init }));
  } catch {
    throw new ApiError(0, messageFor(0, null));
  }
  const body: unknown = await response.json().catch(() => null);
  if (response.status === 401 && path !== '/web/me') sessionLost();
  if (!response.ok) throw new ApiError(response.status, messageFor(response.status, body));
  return body as T;
}

function postJson<T>(path: string, body: unknown): Promise<T> {
  return request<T>(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}

export interface Me {
  name: string;
  instructor: boolean;
}

export const login = (user: string, password: string) => {
  forgetEarly();
  return postJson<Me>('/web/login', { user, password });
};
export const register = (details: { user: string; password: string; question: string; answer: string; fullName: string }) =>
  postJson<{ name: string }>('/web/register', details);
export const logout = () => {
  forgetEarly();
  return postJson<object>('/web/logout', {});
};
export const me = () => request<Me>('/web/me');

export interface Bank {
  subject: number;
  version: number;
  questions: Question[];
}
export const question = (subject: number, index: number) => request<Question>(`/web/question?index=${index}&subject=${subject}`);
export const bank = (subject: number) => request<Bank>(`/web/bank?subject=${subject}`);

export interface Progress { subject: number; total: number; done: number; next: number }
export interface BookEntry { index: number; topic: string; wrong: number; streak: number; lastWrong: number }
export interface Chapter { topic: string; title: string; questions: number[]; answered: number; correct: number }
export interface Exam { key: string; time: number; subject: number; score: number; passed: boolean; seconds: number; mock: boolean }
export interface DrillQuestion { index: number; rate: number | null; answers: number }
export interface Raise { topic: string; title: string; accuracy: number; gain: number; points: number }
export interface Readiness {
  basis: number;
  minimum: number;
  probability: number | null;
  expected: number | null;
  raise: Raise[];
}
export interface Review { today: number; due: { index: number; box: number; dueDay: number }[]; dueToday: number; scheduled: number }
export interface SearchHit { index: number; subject: number; field: string; snippet: string }
export interface MockPaperAnswer {
  subject: number;
  minutes: number;
  pointsEach: number;
  questions: { index: number; kind: 'truefalse' | 'single' | 'multiple' }[];
}

export const progress = (subject: number) => request<Progress>(`/study/progress?subject=${subject}`);
// The reading the service worker kept last time, if any (never the network).
export async function keptRead<T>(path: string): Promise<T | null> {
  try {
    const kept = 'caches' in window ? await caches.match(path) : undefined;
    return kept ? ((await kept.json()) as T) : null;
  } catch {
    return null;
  }
}
export const book = (subject: number) =>
  request<{ questions: BookEntry[] }>(`/study/book?subject=${subject}`).then((b) => b.questions);
export const chapters = (subject: number) =>
  request<{ chapters: Chapter[] }>(`/study/chapters?subject=${subject}`).then((c) => c.chapters);
export const exams = () => request<{ exams: Exam[] }>('/study/exams').then((e) => e.exams);
export const drill = (subject: number, kind: string) =>
  request<{ questions: DrillQuestion[] }>(`/study/drill?subject=${subject}&kind=${kind}`).then((d) => d.questions);
export const favourites = (subject: number) =>
  request<{ questions: { index: number; time: number }[] }>(`/study/favourites?subject=${subject}`).then((f) => f.questions);
export const review = (subject: number) => request<Review>(`/study/review?subject=${subject}`);
export const readiness = (subject: number) => request<Readiness>(`/study/readiness?subject=${subject}`);
export const search = (q: string) =>
  request<{ results: SearchHit[] }>(`/study/search?q=${encodeURIComponent(q)}`).then((s) => s.results);
export const mockPaper = (subject: number, seed: number) =>
  request<MockPaperAnswer>(`/study/mock?subject=${subject}&seed=${seed}`);

// A batch of records; network failures come back as status 0 so the queue keeps the batch.
export async function postRecords(records: StudyRecord[]): Promise<PostAnswer> {
  try {
    const response = await fetch('/study/records', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ records }),
    });
    if (response.status === 401) sessionLost();
    return { status: response.status, body: await response.json().catch(() => null) };
  } catch {
    return { status: 0, body: null };
  }
}

// The instructors' reads of their learners.
export interface LearnerSubject {
  questions: number;
  done: number;
  answers: number;
  correct: number;
  accuracy: number | null;
  exams: number;
  passedExams: number;
  lastExamScore: number | null;
  bestExamScore: number | null;
  readiness: { basis: number; minimum: number; probability: number | null; expected: number | null; raise?: Raise[] };
  weakest: { topic: string; title: string; answered: number; correct: number }[];
  chapters?: { topic: string; title: string; questions: number; answered: number; correct: number }[];
  examList?: { time: number; score: number; passed: boolean; seconds: number; mock: boolean }[];
}
export interface Learner {
  name: string;
  lastActivity: number | null;
  subjects: Record<string, LearnerSubject>;
}
export const learners = () => request<{ learners: Learner[] }>('/web/instructor/learners').then((l) => l.learners);
export const learner = (name: string) => request<Learner>(`/web/instructor/learner?name=${encodeURIComponent(name)}`);
