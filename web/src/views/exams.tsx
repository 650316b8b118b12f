import * as api from '../lib/api';
import { chartLow, chartPoints, scoreY, type ChartBox } from '../lib/chart';
import { PASS_SCORE } from '../lib/mock';
import { SUBJECTS, subjectName } from '../session';
import { durationText, shortDate, useLoad } from './common';

const WIDTH = 340;
const HEIGHT = 160;
const MARGIN = 18;

function ScoreChart({ exams, subject }: { exams: api.Exam[]; subject: number }) {
  const scores = exams.map((e) => e.score);
  const box: ChartBox = { width: WIDTH, height: HEIGHT, margin: MARGIN, low: chartLow(scores) };
  const points = chartPoints(scores, box);
  const pass = scoreY(PASS_SCORE, box);
  const label = `${subjectName(subject)}成绩走势：${exams.map((e) => e.score).join('、')} 分`;
  return (
    <svg class="chart" viewBox={`0 0 ${WIDTH} ${HEIGHT}`} role="img" aria-label={label}>
      <rect x="0" y="0" width={WIDTH} height={HEIGHT} class="chart-back" />
      <text x="4" y={MARGIN + 4} class="chart-axis">100</text>
      <text x="4" y={HEIGHT - MARGIN + 4} class="chart-axis">{box.low}</text>
      <line x1={MARGIN + 16} x2={WIDTH - MARGIN} y1={pass} y2={pass} class="chart-pass" />
      <text x={WIDTH - MARGIN} y={pass - 4} class="chart-label" text-anchor="end">及格线 {PASS_SCORE}</text>
      <polyline points={points.map((p) => `${p.x},${p.y}`).join(' ')} class="chart-line" />
      {points.map((p, i) => (
        <circle key={i} cx={p.x} cy={p.y} r="4" class={exams[i].passed ? 'chart-dot passed' : 'chart-dot failed'} />
      ))}
    </svg>
  );
}

export function ExamsPage() {
  const { value: exams, error } = useLoad(api.exams, []);
  return (
    <>
      <h1 class="page-title">考试记录</h1>
      {error && <p class="error" role="alert">{error}</p>}
      {SUBJECTS.map(({ number }) => {
        const list = (exams ?? []).filter((e) => e.subject === number).sort((a, b) => a.time - b.time);
        return (
          <section class="card" key={number} aria-labelledby={`exams-${number}`}>
            <h2 id={`exams-${number}`}>{subjectName(number)}</h2>
            {list.length === 0 ? (
              <p class="muted">还没有考试记录。</p>
            ) : (
              <>
                <ScoreChart exams={list} subject={number} />
                <table class="table">
                  <thead>
                    <tr><th scope="col">时间</th><th scope="col">成绩</th><th scope="col">用时</th></tr>
                  </thead>
                  <tbody>
                    {[...list].reverse().map((e) => (
                      <tr key={e.key}>
                        <td>{shortDate(e.time)}{e.mock && <span class="tag">模拟</span>}</td>
                        <td>{e.score} 分 {e.passed ? '合格' : '不合格'}</td>
                        <td>{durationText(e.seconds)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </>
            )}
          </section>
        );
      })}
    </>
  );
}
