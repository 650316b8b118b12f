// Answers as digits: "1" to "4" for the options A to D, several digits for a multiple-choice
// question ("134"); a true/false question answers "1" (正确) or "2" (错误).

export type QuestionKind = 'truefalse' | 'single' | 'multiple';

export interface Question {
  index: number;
  subject: number;
  kind: QuestionKind;
  kindName: string;
  text: string;
  options: string[];
  answer: string;
  explanation: string;
  topic: string;
  chapter: string;
  picture: string | null;
  clip: boolean;
}

// The digits in ascending order without repeats ("31" gives "13"), so answers compare as sets.
export function normalDigits(digits: string): string {
  let sorted = '';
  for (const digit of '123456789') {
    if (digits.includes(digit)) sorted += digit;
  }
  return sorted;
}

export function isCorrect(chosen: string, right: string): boolean {
  const mine = normalDigits(chosen);
  return mine !== '' && mine === normalDigits(right);
}

// The option letters of digits: "134" gives "ACD".
export function letters(digits: string): string {
  return [...normalDigits(digits)].map((d) => String.fromCharCode(64 + Number(d))).join('');
}

// How a right answer is written: the option's word for a true/false question, else the letters.
export function rightAnswerText(question: Pick<Question, 'kind' | 'options' | 'answer'>): string {
  if (question.kind === 'truefalse') return question.options[Number(question.answer) - 1] ?? question.answer;
  return letters(question.answer);
}

// A choice toggled: a single answer replaces the choice, a multiple-choice question adds or
// removes the digit.
export function toggleChoice(kind: QuestionKind, chosen: string, digit: string): string {
  if (kind !== 'multiple') return digit;
  return chosen.includes(digit) ? chosen.replace(digit, '') : normalDigits(chosen + digit);
}

// The mark an option gets once the answer is checked.
export type OptionMark = 'right' | 'wrong' | 'missed' | 'none';
export function optionMark(digit: string, chosen: string, right: string): OptionMark {
  const picked = chosen.includes(digit);
  const isRight = right.includes(digit);
  if (isRight) return picked ? 'right' : 'missed';
  return picked ? 'wrong' : 'none';
}
