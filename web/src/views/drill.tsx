import { useEffect, useRef, useState } from 'preact/hooks';
import * as api from '../lib/api';
import { isCorrect, normalDigits, rightAnswerText, toggleChoice, type Question } from '../lib/check';
import type { Drill } from '../lib/drill';
import { answerRecord, favouriteRecord } from '../lib/records';
import { questionSpeech, readAloudOn, say, setReadAloud } from '../lib/speech';
import { navigate } from '../router';
import { subjectName } from '../session';
import { useSession } from '../app';
import { QuestionCard } from './question';

interface Given {
  chosen: string;
  checked: boolean;
}

export function DrillPage() {
  const session = useSession();
  const [drill, setDrill] = useState<Drill | null>(() => session.drill());
  const [bank, setBank] = useState<Map<number, Question> | null>(null);
  const [error, setError] = useState('');
  const [given, setGiven] = useState<Map<number, Given>>(new Map());
  const [stars, setStars] = useState<Set<number>>(new Set());
  const touch = useRef<{ x: number; y: number } | null>(null);
  const [reading, setReading] = useState(readAloudOn());
  const shownIndex = drill ? drill.indexes[drill.position] : 0;

  useEffect(() => {
    const q = bank?.get(shownIndex);
    if (q && reading) say(questionSpeech(q.text, q.options, q.kind === 'truefalse'));
  }, [shownIndex, bank, reading]);

  useEffect(() => {
    if (!drill) return;
    session.bank(drill.subject).then(setBank, (e: Error) => setError(e.message));
    api.favourites(drill.subject).then((f) => setStars(new Set(f.map((q) => q.index))), () => undefined);
  }, [drill?.subject]);

  // Keys on a keyboard: 1–4 or A–D choose, Enter submits (then goes on), ← and → move.
  const keys = useRef<(event: KeyboardEvent) => void>(() => undefined);
  useEffect(() => {
    const listener = (event: KeyboardEvent) => keys.current(event);
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, []);

  if (!drill) {
    return (
      <>
        <p>还没有开始练习。</p>
        <button type="button" class="primary" onClick={() => navigate('/')}>返回首页</button>
      </>
    );
  }
  if (error) return <p class="error" role="alert">{error}</p>;
  if (!bank) return <p class="muted">正在载入题目…</p>;

  const index = drill.indexes[drill.position];
  const question = bank.get(index);
  const mine = given.get(index) ?? { chosen: '', checked: false };
  const move = (step: number) => {
    const position = drill.position + step;
    if (position < 0 || position >= drill.indexes.length) return;
    const next = { ...drill, position };
    setDrill(next);
    session.saveDrill(next);
    window.scrollTo(0, 0);
  };
  const choose = (digit: string) => {
    if (!question || mine.checked) return;
    setGiven(new Map(given).set(index, { chosen: toggleChoice(question.kind, mine.chosen, digit), checked: false }));
  };
  const submit = async () => {
    if (!question || mine.checked || mine.chosen === '') return;
    const chosen = normalDigits(mine.chosen);
    const correct = isCorrect(chosen, question.answer);
    setGiven(new Map(given).set(index, { chosen, checked: true }));
    say(correct ? '回答正确' : `回答错误，正确答案是${rightAnswerText(question)}`);
    await session.queue.add(answerRecord({ subject: drill.subject, index, chosen, right: question.answer, correct, mode: drill.mode }, Date.now()));
    void session.queue.flush();
  };
  const star = async () => {
    const on = !stars.has(index);
    const next = new Set(stars);
    if (on) next.add(index);
    else next.delete(index);
    setStars(next);
    await session.queue.add(favouriteRecord(drill.subject, index, on, Date.now()));
    void session.queue.flush();
  };
  keys.current = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const onControl = event.target instanceof HTMLButtonElement || event.target instanceof HTMLInputElement;
    const key = event.key.toLowerCase();
    const digit = '1234'.indexOf(key) >= 0 ? key : 'abcd'.indexOf(key) >= 0 ? String('abcd'.indexOf(key) + 1) : '';
    if (digit && question && Number(digit) <= (question.kind === 'truefalse' ? 2 : 4)) choose(digit);
    else if (key === 'enter' && !onControl) void (mine.checked ? move(1) : submit());
    else if (key === 'arrowright') move(1);
    else if (key === 'arrowleft') move(-1);
    else return;
    event.preventDefault();
  };
  const onTouchStart = (e: TouchEvent) => {
    const t = e.changedTouches[0];
    touch.current = { x: t.clientX, y: t.clientY };
  };
  const onTouchEnd = (e: TouchEvent) => {
    const start = touch.current;
    touch.current = null;
    if (!start) return;
    const t = e.changedTouches[0];
    const dx = t.clientX - start.x;
    // A clear sideways swipe turns the page; a scroll does not.
    if (Math.abs(dx) > 60 && Math.abs(dx) > 2 * Math.abs(t.clientY - start.y)) move(dx < 0 ? 1 : -1);
  };

  return (
    <div onTouchStart={onTouchStart} onTouchEnd={onTouchEnd}>
      <h1 class="page-title">{subjectName(drill.subject)} · {drill.title}</h1>
      <div class="line">
        <p class="muted">第 {drill.position + 1} / {drill.indexes.length} 题</p>
        <button type="button" class="small" aria-pressed={reading} onClick={() => {
          setReadAloud(!reading);
          setReading(!reading);
        }}>{reading ? '朗读：开' : '朗读：关'}</button>
      </div>
      {question ? (
        <QuestionCard question={question} number={`题号 ${index}`} chosen={mine.chosen} checked={mine.checked}
          onChoose={choose} favourite={stars.has(index)} onFavourite={star} />
      ) : (
        <p class="note">题库里已没有第 {index} 题。</p>
      )}
      {mine.checked && drill.position + 1 >= drill.indexes.length && (
        <p class="note" role="status">
          本组题目已经做完。
          <button type="button" class="small" onClick={() => navigate(`/practise/${drill.subject}`)}>返回练习列表</button>
        </p>
      )}
      <div class="bar">
        <button type="button" onClick={() => move(-1)} disabled={drill.position === 0}>上一题</button>
        {!mine.checked && (
          <button type="button" class="primary" onClick={submit} disabled={mine.chosen === ''}>提交</button>
        )}
        <button type="button" class={mine.checked ? 'primary' : ''} onClick={() => move(1)}
          disabled={drill.position + 1 >= drill.indexes.length}>下一题</button>
      </div>
    </div>
  );
}
