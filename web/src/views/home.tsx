import { useEffect } from 'preact/hooks';
import * as api from '../lib/api';
import { navigate } from '../router';
import { SUBJECTS, subjectName } from '../session';
import { firstScreenShown } from '../start';
import { useSession } from '../app';
import { dateText, percent, useLoad } from './common';

interface Overview {
  progress: api.Progress | null;
  review: api.Review | null;
  readiness: api.Readiness | null;
}

// Each read on its own: one that fails (offline, nothing kept yet) leaves the others shown.
async function overview(subject: number): Promise<Overview> {
  const [progress, review, readiness] = await Promise.all([
    api.progress(subject).catch(() => null),
    api.review(subject).catch(() => null),
    api.readiness(subject).catch(() => null),
  ]);
  return { progress, review, readiness };
}

function ReadinessText({ readiness }: { readiness: api.Readiness }) {
  if (readiness.probability === null)
    return <p>通过概率：答题满 {readiness.minimum} 题后估计（已答 {readiness.basis} 题）</p>;
  return (
    <p>
      通过概率 <strong>{percent(readiness.probability)}</strong>
      {readiness.expected !== null && `，预计 ${Math.round(readiness.expected)} 分`}
      <span class="muted">（基于最近 {readiness.basis} 题）</span>
      {readiness.raise.length > 0 && (
        <span class="raise">
          最该加强：{readiness.raise.map((r) => `${r.title}（+${r.points.toFixed(1)} 分）`).join('、')}
        </span>
      )}
    </p>
  );
}

function SubjectCard({ subject, lastExam }: { subject: number; lastExam?: api.Exam }) {
  const session = useSession();
  const { value } = useLoad(() => overview(subject), [subject]);
  const unfinished = session.mock();
  const mockGoesOn = unfinished && !unfinished.result && unfinished.paper.subject === subject;
  return (
    <section class="card subject" aria-labelledby={`subject-${subject}`}>
      <h2 id={`subject-${subject}`}>{subjectName(subject)}</h2>
      {value?.progress && (
        <p>
          已练 <strong>{value.progress.done}</strong> / {value.progress.total}
        </p>
      )}
      {value?.review && <p>今日复习：{value.review.dueToday} 题</p>}
      {value?.readiness && <ReadinessText readiness={value.readiness} />}
      {lastExam && (
        <p>
          最近考试：{lastExam.score} 分 {lastExam.passed ? '合格' : '不合格'}
          <span class="muted">（{dateText(lastExam.time)}{lastExam.mock ? '，模拟考试' : ''}）</span>
        </p>
      )}
      <div class="actions">
        <button type="button" class="primary" onClick={() => navigate(`/practise/${subject}`)}>练习</button>
        <button type="button" onClick={() => navigate(`/mock/${subject}`)}>{mockGoesOn ? '继续模拟考试' : '模拟考试'}</button>
      </div>
    </section>
  );
}

export function HomePage() {
  const { value: exams } = useLoad(() => api.exams().catch(() => [] as api.Exam[]), []);
  useEffect(() => {
    if (exams) firstScreenShown();
  }, [exams]);
  const last = (subject: number) => {
    const list = (exams ?? []).filter((e) => e.subject === subject);
    return list.reduce<api.Exam | undefined>((a, e) => (!a || e.time >= a.time ? e : a), undefined);
  };
  return (
    <>
      <h1 class="page-title">学习中心</h1>
      {SUBJECTS.map((s) => (
        <SubjectCard key={s.number} subject={s.number} lastExam={last(s.number)} />
      ))}
    </>
  );
}
