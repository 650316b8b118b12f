// The learner's records as the study service takes them, the same JSON the desktop program sends:
// every answer checked, every exam finished and every star set or cleared is one record with a
// random key of its own, and the service keeps a key once per user, so a record sent again is
// never counted twice.

export type PracticeMode =
  | 'sequential' | 'random' | 'exam' | 'book' | 'chapter' | 'walk'
  | 'drill' | 'mock' | 'review' | 'favourite' | 'search';

export interface AnswerRecord {
  key: string;
  kind: 'answer';
  subject: number;
  time: number;
  index: number;
  chosen: string;
  right: string;
  correct: boolean;
  mode: PracticeMode;
}

export interface ExamRecord {
  key: string;
  kind: 'exam';
  subject: number;
  time: number;
  score: number;
  passed: boolean;
  seconds: number;
  mock: boolean;
}

export interface FavouriteRecord {
  key: string;
  kind: 'favourite';
  subject: number;
  time: number;
  index: number;
  on: boolean;
}

export type StudyRecord = AnswerRecord | ExamRecord | FavouriteRecord;

// Fills a byte array with random bytes (crypto.getRandomValues in the browser).
export type RandomBytes = (bytes: Uint8Array) => void;
export const systemRandom: RandomBytes = (bytes) => {
  crypto.getRandomValues(bytes);
};

// 128 random bits as 32 lower-case hex digits.
export function makeRecordKey(random: RandomBytes = systemRandom): string {
  const bytes = new Uint8Array(16);
  random(bytes);
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

const MAX_EXAM_SECONDS = 7200;

export function answerRecord(
  fields: Omit<AnswerRecord, 'key' | 'kind' | 'time'>,
  time: number,
  random: RandomBytes = systemRandom,
): AnswerRecord {
  return { key: makeRecordKey(random), kind: 'answer', time, ...fields };
}

export function examRecord(
  fields: Omit<ExamRecord, 'key' | 'kind' | 'time'>,
  time: number,
  random: RandomBytes = systemRandom,
): ExamRecord {
  const score = Math.max(0, Math.min(100, Math.round(fields.score)));
  const seconds = Math.max(0, Math.min(MAX_EXAM_SECONDS, Math.round(fields.seconds)));
  return { key: makeRecordKey(random), kind: 'exam', time, ...fields, score, seconds };
}

export function favouriteRecord(
  subject: number,
  index: number,
  on: boolean,
  time: number,
  random: RandomBytes = systemRandom,
): FavouriteRecord {
  return { key: makeRecordKey(random), kind: 'favourite', subject, time, index, on };
}
