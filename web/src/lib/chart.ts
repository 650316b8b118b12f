// The exam history's chart: scores over time as points of an SVG polyline, with the pass line.
export interface ChartPoint {
  x: number;
  y: number;
  score: number;
}

export interface ChartBox {
  width: number;
  height: number;
  margin: number;
  low: number; // the score at the bottom edge; the top is 100
}

// The bottom of the scale: a round ten at or below the lowest score and at most 60, so the pass
// line and the scores near it get most of the height.
export function chartLow(scores: number[]): number {
  const lowest = Math.min(60, ...scores.map((s) => Math.max(0, s)));
  return Math.floor(lowest / 10) * 10;
}

// Scores (oldest first) placed left to right; a single exam sits in the middle.
export function chartPoints(scores: number[], box: ChartBox): ChartPoint[] {
  const inner = box.width - 2 * box.margin;
  const step = scores.length > 1 ? inner / (scores.length - 1) : 0;
  return scores.map((score, i) => ({
    x: scores.length > 1 ? box.margin + i * step : box.width / 2,
    y: scoreY(score, box),
    score,
  }));
}

export function scoreY(score: number, box: ChartBox): number {
  const clamped = Math.max(box.low, Math.min(100, score));
  return box.height - box.margin - ((clamped - box.low) / (100 - box.low)) * (box.height - 2 * box.margin);
}
