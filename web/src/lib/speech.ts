// Reading questions aloud with the stack's speech: one sound at a time, the newest text wins.
// The switch is remembered on this device.
const KEY = 'kestrova.readAloud';
const MAX_CHARACTERS = 400;
let player: HTMLAudioElement | null = null;

export function readAloudOn(): boolean {
  return localStorage.getItem(KEY) === 'on';
}

export function setReadAloud(on: boolean) {
  localStorage.setItem(KEY, on ? 'on' : 'off');
  if (!on) player?.pause();
}

export function say(text: string) {
  if (!readAloudOn()) return;
  player ??= new Audio();
  player.pause();
  player.src = `/web/speech?text=${encodeURIComponent([...text].slice(0, MAX_CHARACTERS).join(''))}`;
  // Speech is a help, never a condition: a stack without it plays nothing.
  player.play().catch(() => undefined);
}

// What is read for a question: its text, then each option with its letter.
export function questionSpeech(text: string, options: string[], trueFalse: boolean): string {
  if (trueFalse) return text;
  return [text, ...options.map((o, i) => `${String.fromCharCode(65 + i)}，${o}`)].join('。');
}
