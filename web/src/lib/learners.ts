// The instructors' list of learners: its order.
import type { Learner } from './api';

export type SortKey = 'name' | 'activity' | 'accuracy' | 'readiness';
export const SORTS: { key: SortKey; name: string }[] = [
  { key: 'activity', name: '最近学习' },
  { key: 'readiness', name: '通过概率' },
  { key: 'accuracy', name: '正确率' },
  { key: 'name', name: '姓名' },
];

// The list's order: a learner without a value comes last whichever way it is sorted.
export function sortLearners(list: Learner[], key: SortKey, subject: number): Learner[] {
  const value = (l: Learner): number | string | null => {
    const s = l.subjects[String(subject)];
    if (key === 'name') return l.name;
    if (key === 'activity') return l.lastActivity;
    if (key === 'accuracy') return s?.accuracy ?? null;
    return s?.readiness?.probability ?? null;
  };
  return [...list].sort((a, b) => {
    const x = value(a);
    const y = value(b);
    if (x === null || y === null) return x === y ? 0 : x === null ? 1 : -1;
    if (typeof x === 'string') return x.localeCompare(String(y), 'zh-CN');
    return (y as number) - x; // largest first
  });
}

