import { useEffect, useRef, useState } from 'preact/hooks';
import * as api from '../lib/api';
import { isCorrect, normalDigits, rightAnswerText, toggleChoice, type Question } from '../lib/check';
import { completeWalk, walkDrill, walkStart, type Drill } from '../lib/drill';
import { answerRecord, favouriteRecord } from '../lib/records';
import { questionSpeech, readAloudOn, say, setReadAloud } from '../lib/speech';
import { navigate } from '../router';
import { subjectName } from '../session';
import { firstScreenShown } from '../start';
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
  // The question shown first, asked for alone while the bank is still on its way.
  const [first, setFirst] = useState<Question | null>(null);
  const [error, setError] = useState('');
  const [given, setGiven] = useState<Map<number, Given>>(new Map());
  const [stars, setStars] = useState<Set<number>>(new Set());
  const touch = useRef<{ x: number; y: number } | null>(null);
  const [reading, setReading] = useState(readAloudOn());
  const shownIndex = drill ? drill.indexes[drill.position] : 0;

  const shown = bank?.get(shownIndex) ?? (first?.index === shownIndex ? first : undefined);
  useEffect(() => {
    if (shown) firstScreenShown();
  }, [!!shown]);
  useEffect(() => {
    if (shown && reading) say(questionSpeech(shown.text, shown.options, shown.kind === 'truefalse'));
  }, [shownIndex, !!shown, reading]);

  useEffect(() => {
    if (!drill) return;
    let live = true;
    const subject = drill.subject;
    const loadBank = () => {
      session.bankOrder(subject).then(async (order) => {
        if (!live) return;
        setBank(await session.bank(subject));
        setDrill((current) => {
          if (!current?.partial) return current;
          const whole = completeWalk(current, order);
          session.saveDrill(whole);
          return whole;
        });
      }, (e: Error) => live && setError(e.message));
      api.favourites(subject).then((f) => live && setStars(new Set(f.map((q) => q.index))), () => undefined);
    };
    // With the bank kept by the service worker (or already loaded) it comes at once; otherwise the
    // question on screen is asked for alone first, and the bank's longer download comes after it.
    if (navigator.serviceWorker?.controller || session.hasBank(subject)) loadBank();
    else session.question(subject, shownIndex).then((q) => live && setFirst(q), () => undefined).finally(loadBank);
    return () => {
      live = false;
    };
  }, [drill?.subject]);

  // A walk started from a kept reading moves to the service's next question when that comes, as
  // long as the learner has not begun on the one shown.
  const begun = useRef(false);
  begun.current = given.size > 0;
  useEffect(() => {
    const check = session.takeWalkCheck();
    if (!check || !drill || drill.mode !== 'walk') return;
    const subject = drill.subject;
    const startedAt = shownIndex;
    let live = true;
    void check.then(async (fresh) => {
      if (!live || !fresh || fresh.next === 0 || fresh.next === startedAt) return;
      const order = session.hasBank(subject) ? await session.bankOrder(subject).catch(() => null) : null;
      if (!live) return;
      setDrill((current) => {
        if (!current || begun.current || current.indexes[current.position] !== startedAt) return current;
        const moved = order ? walkDrill(subject, order, fresh.next) : walkStart(subject, fresh.next);
        session.saveDrill(moved);
        if (!order) session.question(subject, fresh.next).then((q) => live && setFirst(q), () => undefined);
        return moved;
      });
    });
    return () => {
      live = false;
    };
  }, []);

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
  if (error && !shown) return <p class="error" role="alert">{error}</p>;
  if (!bank && !shown) return <p class="muted">正在载入题目…</p>;

  const index = shownIndex;
  const question = shown;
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
      {error && <p class="error" role="alert">{error}</p>}
      {mine.checked && !drill.partial && drill.position + 1 >= drill.indexes.length && (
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
