import { useMemo, useState } from 'preact/hooks';
import * as api from '../lib/api';
import { freshOrKept } from '../lib/fresh';
import { kindDrill, shuffled, walkDrill, walkStart, type Drill } from '../lib/drill';
import type { PracticeMode } from '../lib/records';
import { navigate } from '../router';
import { subjectName } from '../session';
import { useSession } from '../app';
import { percent, useLoad } from './common';

const KINDS = [
  { kind: 'truefalse', name: '判断题' },
  { kind: 'single', name: '单选题' },
  { kind: 'multiple', name: '多选题' },
  { kind: 'picture', name: '图片题' },
];

export function PractisePage({ subject }: { subject: number }) {
  const session = useSession();
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  // One reading of the progress serves both the page and 顺序练习 (often tapped before it is in).
  const progress = useMemo(() => api.progress(subject).catch(() => null), [subject]);
  // The walk's first question is asked for as soon as its number is known, before any tap, and
  // ahead of the page's other reads (a phone's browser opens only a few connections at a time).
  const { value: info } = useLoad(async () => {
    const walked = await progress;
    if (walked && walked.next > 0) await session.question(subject, walked.next).catch(() => undefined);
    const [book, review, chapters, favourites] = await Promise.all([
      api.book(subject).catch(() => null),
      api.review(subject).catch(() => null),
      api.chapters(subject).catch(() => null),
      api.favourites(subject).catch(() => null),
    ]);
    return { progress: walked, book, review, chapters, favourites };
  }, [subject]);

  const begin = async (title: string, mode: PracticeMode, indexes: () => Promise<number[]>) => {
    setBusy(true);
    setError('');
    try {
      const list = await indexes();
      if (list.length === 0) {
        setError(`${title}：现在没有题目。`);
        return;
      }
      const drill: Drill = { subject, mode, title, indexes: list, position: 0 };
      session.saveDrill(drill);
      navigate('/drill');
    } catch (e) {
      setError((e as Error).message);
    } finally {
      setBusy(false);
    }
  };
  const walk = async () => {
    setBusy(true);
    setError('');
    try {
      // The question the walk goes on from is shown at once; the rest of the bank follows. Only
      // when the walk starts over (or the service is not reached) is the bank's first question
      // needed first.
      // On a slow network the reading kept from the last visit starts the walk; the drill page
      // moves to the service's own answer when it comes, unless the learner has begun.
      const reading = await freshOrKept(progress, () => api.keptRead<api.Progress>(`/study/progress?subject=${subject}`), 100);
      session.setWalkCheck(reading.kept ? progress : null);
      const next = reading.value?.next ?? 0;
      session.saveDrill(next > 0 ? walkStart(subject, next) : walkDrill(subject, await session.bankOrder(subject), 0));
      navigate('/drill');
    } catch (e) {
      setError((e as Error).message);
    } finally {
      setBusy(false);
    }
  };
  const order = () => session.bankOrder(subject);
  const count = (n: number | undefined) => (n === undefined ? '' : `（${n}）`);

  return (
    <>
      <h1 class="page-title">{subjectName(subject)} 练习</h1>
      {error && <p class="error" role="alert">{error}</p>}
      <div class="menu" aria-busy={busy}>
        <button type="button" class="primary" onClick={walk}>
          顺序练习
          {info?.progress && <span class="sub">已练 {info.progress.done} / {info.progress.total}</span>}
        </button>
        <button type="button" onClick={() => begin('随机练习', 'random', async () => shuffled((await order()).map((q) => q.index), Math.random))}>随机练习</button>
        <button type="button" onClick={() => begin('未做过的题', 'drill', async () => (await api.drill(subject, 'unseen')).map((q) => q.index))}>未做过的题</button>
        <button type="button" onClick={() => begin('易错题', 'drill', async () => (await api.drill(subject, 'hard')).map((q) => q.index))}>易错题</button>
        <button type="button" onClick={() => begin('收藏', 'favourite', async () => (await api.favourites(subject)).map((q) => q.index))}>
          收藏{count(info?.favourites?.length)}
        </button>
        <button type="button" onClick={() => begin('错题本', 'book', async () => (await api.book(subject)).map((q) => q.index))}>
          错题本{count(info?.book?.length)}
        </button>
        <button type="button" onClick={() => begin('今日复习', 'review', async () => (await api.review(subject)).due.map((q) => q.index))}>
          今日复习{count(info?.review?.dueToday)}
        </button>
      </div>
      <h2 class="section">专项练习</h2>
      <div class="menu two">
        {KINDS.map((k) => (
          <button type="button" key={k.kind} onClick={() => begin(k.name, 'drill', async () => kindDrill(await order(), k.kind))}>
            {k.name}
          </button>
        ))}
      </div>
      <h2 class="section">章节练习</h2>
      <ul class="list">
        {(info?.chapters ?? []).map((c) => (
          <li key={c.topic}>
            <button type="button" class="row" onClick={() => begin(c.title, 'chapter', async () => c.questions)}>
              <span>{c.title}</span>
              <span class="muted">
                {c.questions.length} 题{c.answered > 0 ? `，正确率 ${percent(c.correct / c.answered)}` : ''}
              </span>
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}
