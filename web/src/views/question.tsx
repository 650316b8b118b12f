import { optionMark, rightAnswerText, type Question } from '../lib/check';

const LETTERS = ['A', 'B', 'C', 'D'];
const KIND_NAMES = { truefalse: '判断题', single: '单选题', multiple: '多选题' } as const;

// One question: its kind, picture, text and options as large buttons. Once checked, the right
// options are marked green, a wrong choice red, and the verdict and the explanation are written.
export function QuestionCard(props: {
  question: Question;
  number: string;
  chosen: string;
  checked: boolean;
  onChoose?: (digit: string) => void;
  favourite?: boolean;
  onFavourite?: () => void;
}) {
  const { question, chosen, checked } = props;
  const options = question.kind === 'truefalse' ? question.options.slice(0, 2) : question.options;
  const right = question.answer;
  const correct = checked && chosen !== '' && [...'1234'].every((d) => chosen.includes(d) === right.includes(d));
  return (
    <article class="question" aria-labelledby="question-text">
      <div class="question-head">
        <span class={`kind kind-${question.kind}`}>{KIND_NAMES[question.kind]}</span>
        <span class="muted">{props.number}</span>
        {props.onFavourite && (
          <button type="button" class={`star${props.favourite ? ' on' : ''}`} aria-pressed={!!props.favourite}
            aria-label={props.favourite ? '取消收藏' : '收藏'} onClick={props.onFavourite}>
            {props.favourite ? '★' : '☆'}
          </button>
        )}
      </div>
      {question.picture && !question.clip && (
        <img class="picture" src={question.picture} alt="题目配图" />
      )}
      {question.clip && <p class="note">本题为动画题，网页版不播放动画，请结合题目文字作答。</p>}
      <p class="question-text" id="question-text">{question.text}</p>
      {question.kind === 'multiple' && <p class="hint">多选题：请选出全部正确的选项</p>}
      <div class="options" role="group" aria-label="选项">
        {options.map((text, i) => {
          const digit = String(i + 1);
          const mark = checked ? optionMark(digit, chosen, right) : 'none';
          const picked = chosen.includes(digit);
          const label = question.kind === 'truefalse' ? text : `${LETTERS[i]}. ${text}`;
          return (
            <button type="button" key={digit} class={`option${picked ? ' picked' : ''} mark-${mark}`}
              aria-pressed={picked} disabled={checked || !props.onChoose} onClick={() => props.onChoose?.(digit)}>
              {label}
              {mark === 'right' && <span class="sr-only">（正确选项，已选）</span>}
              {mark === 'missed' && <span class="sr-only">（正确选项）</span>}
              {mark === 'wrong' && <span class="sr-only">（错误选项）</span>}
            </button>
          );
        })}
      </div>
      {checked && (
        <div class="verdict" role="status">
          {chosen === '' ? (
            <p class="wrong">未作答。正确答案：{rightAnswerText(question)}</p>
          ) : correct ? (
            <p class="right">回答正确！</p>
          ) : (
            <p class="wrong">回答错误！正确答案：{rightAnswerText(question)}</p>
          )}
          <p class="explanation"><strong>解析：</strong>{question.explanation}</p>
        </div>
      )}
    </article>
  );
}
