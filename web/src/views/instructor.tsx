import { useState } from 'preact/hooks';
import * as api from '../lib/api';
import { navigate } from '../router';
import { SUBJECTS, subjectName } from '../session';
import { percent, shortDate, useLoad } from './common';
import { SORTS, sortLearners, type SortKey } from '../lib/learners';

function SubjectLine({ s }: { s?: api.LearnerSubject }) {
  if (!s) return <span class="muted">无记录</span>;
  const chance = s.readiness?.probability;
  return (
    <span>
      已做 {s.done}/{s.questions} · 正确率 {s.accuracy === null ? '—' : percent(s.accuracy)} · 考试 {s.exams} 次
      {s.bestExamScore !== null && `，最好 ${s.bestExamScore} 分`} · 通过概率 {chance === null || chance === undefined ? '—' : percent(chance)}
    </span>
  );
}

export function LearnersPage() {
  const { value, error } = useLoad(api.learners, []);
  const [sort, setSort] = useState<SortKey>('activity');
  const [subject, setSubject] = useState(1);
  const [filter, setFilter] = useState('');
  const shown = sortLearners((value ?? []).filter((l) => l.name.includes(filter.trim())), sort, subject);
  return (
    <>
      <h1 class="page-title">学员情况</h1>
      {error && <p class="error" role="alert">{error}</p>}
      <div class="field">
        <label for="learner-filter">按姓名筛选</label>
        <input id="learner-filter" type="search" value={filter} onInput={(e) => setFilter((e.target as HTMLInputElement).value)} />
      </div>
      <div class="field">
        <label for="learner-sort">排序</label>
        <select id="learner-sort" value={`${sort}:${subject}`} onChange={(e) => {
          const [key, number] = (e.target as HTMLSelectElement).value.split(':');
          setSort(key as SortKey);
          setSubject(Number(number));
        }}>
          {SORTS.flatMap((s) => (s.key === 'name' || s.key === 'activity'
            ? [<option key={s.key} value={`${s.key}:1`}>{s.name}</option>]
            : SUBJECTS.map((sub) => <option key={`${s.key}${sub.number}`} value={`${s.key}:${sub.number}`}>{sub.name}{s.name}</option>)))}
        </select>
      </div>
      <p><a href="/web/instructor/learners.csv" download="learners.csv">下载 CSV 表格</a></p>
      {value && <p class="muted" role="status">共 {shown.length} 名学员</p>}
      <ul class="list">
        {shown.map((l) => (
          <li key={l.name}>
            <button type="button" class="row column" onClick={() => navigate(`/instructor/learner?name=${encodeURIComponent(l.name)}`)}>
              <strong>{l.name}</strong>
              <span class="muted">最近学习：{l.lastActivity === null ? '从未' : shortDate(l.lastActivity)}</span>
              {SUBJECTS.map((s) => (
                <span key={s.number}>{s.name}：<SubjectLine s={l.subjects[String(s.number)]} /></span>
              ))}
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}

export function LearnerPage() {
  const name = new URLSearchParams(location.search).get('name') ?? '';
  const { value: learner, error } = useLoad(() => api.learner(name), [name]);
  return (
    <>
      <h1 class="page-title">学员：{name}</h1>
      {error && <p class="error" role="alert">{error}</p>}
      {learner && SUBJECTS.map(({ number }) => {
        const s = learner.subjects[String(number)];
        return (
          <section class="card" key={number} aria-labelledby={`learner-${number}`}>
            <h2 id={`learner-${number}`}>{subjectName(number)}</h2>
            <p><SubjectLine s={s} /></p>
            {s?.chapters && (
              <table class="table">
                <thead><tr><th scope="col">章节</th><th scope="col">已答</th><th scope="col">正确率</th></tr></thead>
                <tbody>
                  {s.chapters.map((c) => (
                    <tr key={c.topic}><td>{c.title}</td><td>{c.answered}/{c.questions}</td><td>{c.answered ? percent(c.correct / c.answered) : '—'}</td></tr>
                  ))}
                </tbody>
              </table>
            )}
            {s?.examList && s.examList.length > 0 && (
              <p>考试：{s.examList.map((e) => `${shortDate(e.time)} ${e.score} 分`).join('；')}</p>
            )}
          </section>
        );
      })}
      <button type="button" onClick={() => navigate('/instructor')}>返回学员列表</button>
    </>
  );
}
