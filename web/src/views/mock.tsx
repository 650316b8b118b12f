import { useEffect, useState } from 'preact/hooks';
import * as api from '../lib/api';
import { toggleChoice, type Question } from '../lib/check';
import * as mock from '../lib/mock';
import { answerRecord, examRecord, type StudyRecord } from '../lib/records';
import { navigate } from '../router';
import { subjectName } from '../session';
import { useSession } from '../app';
import { durationText } from './common';
import { QuestionCard } from './question';

const WARNING = '距离考试结束还有5分钟，请抓紧时间！';

export function MockPage({ subject }: { subject: number }) {
  const session = useSession();
  const [state, setState] = useState<mock.MockState | null>(() => {
    const kept = session.mock();
    return kept && kept.paper.subject === subject ? kept : null;
  });
  const [bank, setBank] = useState<Map<number, Question> | null>(null);
  const [error, setError] = useState('');
  const [now, setNow] = useState(Date.now());
  const [warning, setWarning] = useState(false);
  const [confirming, setConfirming] = useState(false);

  useEffect(() => {
    session.bank(subject).then(setBank, (e: Error) => setError(e.message));
  }, [subject]);

  const rights = (s: mock.MockState) => s.paper.questions.map((q) => bank?.get(q.index)?.answer);
  const keep = (next: mock.MockState) => {
    setState(next);
    session.saveMock(next);
  };

  // The paper handed in (by the learner or the clock): its answers and the exam go to the record.
  // They are made once and kept with the paper until the queue has them all, so a tab closed in
  // between adds the same records (the same keys) on its return, and nothing twice.
  const finished = async (done: mock.MockState) => {
    const time = Date.now();
    const records: StudyRecord[] = [];
    for (const [i, q] of done.paper.questions.entries()) {
      const chosen = done.answers[i];
      const right = bank?.get(q.index)?.answer;
      if (chosen === '' || !right) continue;
      records.push(answerRecord({ subject, index: q.index, chosen, right, correct: chosen === right, mode: 'mock' }, time));
    }
    const result = done.result!;
    records.push(examRecord({ subject, score: result.score, passed: result.passed, seconds: result.secondsUsed, mock: true }, time));
    setConfirming(false);
    await record({ ...done, unsent: records });
  };
  const record = async (done: mock.MockState) => {
    keep(done);
    for (const r of done.unsent ?? []) await session.queue.add(r);
    keep({ ...done, unsent: undefined });
    void session.queue.flush();
  };

  useEffect(() => {
    if (state?.unsent) void record(state);
  }, []);

  useEffect(() => {
    if (!state || state.result || !bank) return;
    const step = () => {
      const at = Date.now();
      setNow(at);
      const [next, tick] = mock.tick(state, at, rights(state));
      if (tick === 'warning') {
        setWarning(true);
        keep(next);
      } else if (tick === 'timeUp') {
        void finished(next);
      }
    };
    step();
    const timer = window.setInterval(step, 1000);
    // A phone woken from sleep shows the real time left at once.
    document.addEventListener('visibilitychange', step);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', step);
    };
  }, [state, bank]);

  const begin = async () => {
    setError('');
    try {
      const seed = crypto.getRandomValues(new Uint32Array(1))[0];
      const paper = await api.mockPaper(subject, seed);
      keep(mock.startMock(paper, Date.now()));
      setWarning(false);
    } catch (e) {
      setError((e as Error).message);
    }
  };

  if (error) return <p class="error" role="alert">{error}</p>;
  if (!state) {
    const kept = session.mock();
    const other = kept && !kept.result && kept.paper.subject !== subject ? kept : null;
    const rules = subject === 1 ? '40 道判断题、60 道单选题，每题 1 分，45 分钟' : '20 道判断题、20 道单选题、10 道多选题，每题 2 分，30 分钟';
    return (
      <>
        <h1 class="page-title">{subjectName(subject)} 模拟考试</h1>
        <section class="card">
          <p>试卷与正式考试相同：{rules}，90 分及格。</p>
          <p>考试中可以随时跳到任意一题，交卷前可以修改答案。</p>
          {other && <p class="note">{subjectName(other.paper.subject)}的模拟考试还没有交卷，开始这场考试会放弃它。</p>}
          <button type="button" class="primary" onClick={begin}>开始考试</button>
        </section>
      </>
    );
  }
  if (!bank) return <p class="muted">正在载入题目…</p>;
  if (state.result) return <MockResultView state={state} bank={bank} onDone={() => { session.saveMock(null); navigate('/'); }}
    onAgain={() => { session.saveMock(null); setState(null); }} />;

  const position = state.current;
  const question = bank.get(state.paper.questions[position].index);
  const chosen = state.answers[position];
  const left = mock.remainingSeconds(state, now);
  const unanswered = mock.unansweredCount(state);
  return (
    <>
      <div class="exam-head">
        <h1 class="page-title">{subjectName(subject)} 模拟考试</h1>
        <p class={`clock${left <= mock.WARNING_SECONDS ? ' late' : ''}`} role="timer" aria-label="剩余时间">
          剩余时间 {mock.clockText(left)}
        </p>
      </div>
      {warning && <p class="warning" role="alert">{WARNING}</p>}
      <p class="muted">第 {position + 1} / {state.paper.questions.length} 题 · 已答 {state.paper.questions.length - unanswered} 题</p>
      {question && (
        <QuestionCard question={question} number={`题号 ${question.index}`} chosen={chosen} checked={false}
          onChoose={(digit) => keep(mock.answer(state, toggleChoice(question.kind, chosen, digit)))} />
      )}
      <div class="bar">
        <button type="button" onClick={() => keep(mock.jump(state, position - 1))} disabled={position === 0}>上一题</button>
        <button type="button" aria-pressed={state.flags[position]} onClick={() => keep(mock.toggleFlag(state))}>
          {state.flags[position] ? '取消标记' : '标记'}
        </button>
        <button type="button" onClick={() => keep(mock.jump(state, position + 1))}
          disabled={position + 1 >= state.paper.questions.length}>下一题</button>
      </div>
      <h2 class="section">答题卡</h2>
      <p class="legend muted">
        <span class="swatch answered" aria-hidden="true" />已答
        <span class="swatch" aria-hidden="true" />未答
        <span class="swatch flagged" aria-hidden="true" />已标记（{state.flags.filter(Boolean).length}）
      </p>
      <ol class="grid" aria-label="答题卡">
        {mock.cells(state).map((cell, i) => (
          <li key={i}>
            <button type="button" class={`cell${cell.answered ? ' answered' : ''}${cell.flagged ? ' flagged' : ''}${cell.current ? ' current' : ''}`}
              aria-current={cell.current ? 'step' : undefined}
              aria-label={`第 ${i + 1} 题，${cell.answered ? '已答' : '未答'}${cell.flagged ? '，已标记' : ''}`}
              onClick={() => keep(mock.jump(state, i))}>
              {i + 1}
            </button>
          </li>
        ))}
      </ol>
      <button type="button" class="primary wide" onClick={() => setConfirming(true)}>交卷</button>
      {confirming && (
        <div class="dialog-back">
          <div class="dialog" role="alertdialog" aria-modal="true" aria-labelledby="hand-in-text">
            <p id="hand-in-text">{mock.handInQuestion(unanswered)}</p>
            <div class="bar">
              <button type="button" onClick={() => setConfirming(false)}>继续答题</button>
              <button type="button" class="primary" onClick={() => void finished(mock.handIn(state, Date.now(), rights(state)))}>确定交卷</button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}

function MockResultView({ state, bank, onDone, onAgain }: { state: mock.MockState; bank: Map<number, Question>; onDone: () => void; onAgain: () => void }) {
  const [wrongOnly, setWrongOnly] = useState(false);
  const result = state.result!;
  const items = state.paper.questions.map((q, i) => ({ i, question: bank.get(q.index), chosen: state.answers[i] }))
    .filter((item) => item.question && (!wrongOnly || item.chosen !== item.question.answer));
  return (
    <>
      <h1 class="page-title">模拟考试成绩</h1>
      <section class={`card result ${result.passed ? 'passed' : 'failed'}`} aria-labelledby="score">
        <p id="score" class="score">{result.score} 分 {result.passed ? '合格' : '不合格'}</p>
        <p>答对 {result.correct} 题，已答 {result.answered} 题，用时 {durationText(result.secondsUsed)}</p>
        {result.timeUp && <p>考试时间到，已自动交卷。</p>}
        <div class="actions">
          <button type="button" class="primary" onClick={onAgain}>再考一次</button>
          <button type="button" onClick={onDone}>返回首页</button>
        </div>
      </section>
      <h2 class="section">试卷回顾</h2>
      <label class="check"><input type="checkbox" checked={wrongOnly} onChange={(e) => setWrongOnly((e.target as HTMLInputElement).checked)} /> 只看错题</label>
      {items.map((item) => (
        <QuestionCard key={item.i} question={item.question!} number={`第 ${item.i + 1} 题`} chosen={item.chosen} checked />
      ))}
    </>
  );
}
