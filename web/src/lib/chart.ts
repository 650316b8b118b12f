// The exam history's chart: scores over time as points of an SVG polyline, with the pass line.
export interface ChartPoint {
  x: number;
  y: number;
  score: number;
}

// Scores (0 to 100, oldest first) placed left to right in a width × height box with a margin;
// a single exam sits in the middle.
export function chartPoints(scores: number[], width: number, height: number, margin: number): ChartPoint[] {
  const inner = width - 2 * margin;
  const step = scores.length > 1 ? inner / (scores.length - 1) : 0;
  return scores.map((score, i) => ({
    x: scores.length > 1 ? margin + i * step : width / 2,
    y: scoreY(score, height, margin),
    score,
  }));
}

export function scoreY(score: number, height: number, margin: number): number {
  const clamped = Math.max(0, Math.min(100, score));
  return height - margin - (clamped / 100) * (height - 2 * margin);
}
