// What the screen reader's Arabic voice says for the figures the page shows in their short
// Latin forms: it spells "MB" and "p" out as English letters and reads "2:05" digit by digit,
// while Arabic unit words and counted nouns come out as a person says them.

import { AUDIO_KEY, type ChoiceKey, choiceLabel } from './quality';

const SPOKEN_UNITS = ['بايت', 'كيلوبايت', 'ميغابايت', 'غيغابايت', 'تيرابايت'] as const;
const LATIN_UNITS = ['بايت', 'KB', 'MB', 'GB', 'TB'] as const;

/** "4.8 MB" as it is read aloud, "4.8 ميغابايت"; any other text as it is. */
export function spokenSize(shown: string): string {
  const match = /^(\S+) (\S+)$/.exec(shown);
  if (!match) return shown;
  const unit = (LATIN_UNITS as readonly string[]).indexOf(match[2]!);
  return unit < 0 ? shown : `${match[1]} ${SPOKEN_UNITS[unit]}`;
}

export interface CountedNoun {
  one: string;
  two: string;
  /** From three to ten. */
  few: string;
  /** Eleven and more. */
  many: string;
}

const HOURS: CountedNoun = { one: 'ساعة', two: 'ساعتان', few: 'ساعات', many: 'ساعة' };
const MINUTES: CountedNoun = { one: 'دقيقة', two: 'دقيقتان', few: 'دقائق', many: 'دقيقة' };
const SECONDS: CountedNoun = { one: 'ثانية', two: 'ثانيتان', few: 'ثوانٍ', many: 'ثانية' };

// Arabic counts nouns by number: the noun alone for one, its dual for two, a plural to ten,
// and the singular again from eleven.
export function counted(n: number, noun: CountedNoun): string {
  if (n === 1) return noun.one;
  if (n === 2) return noun.two;
  return `${n} ${n <= 10 ? noun.few : noun.many}`;
}

/** A length in seconds as it is said, "دقيقتان و5 ثوانٍ"; null when there is none to say. */
export function spokenDuration(seconds: number | null | undefined): string | null {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return null;
  if (seconds < 1) return 'أقل من ثانية';
  const t = Math.floor(seconds);
  const parts: string[] = [];
  const hours = Math.floor(t / 3600);
  const minutes = Math.floor((t % 3600) / 60);
  const secs = t % 60;
  if (hours > 0) parts.push(counted(hours, HOURS));
  if (minutes > 0) parts.push(counted(minutes, MINUTES));
  if (secs > 0) parts.push(counted(secs, SECONDS));
  return parts.join(' و');
}

/** A choice as it is said: "720 بكسل", or the sound alone's own words. */
export function spokenChoice(key: ChoiceKey): string {
  return key === AUDIO_KEY ? choiceLabel(key) : `${key} بكسل`;
}

/** A place in a group as it is said: "3 من 5". */
export function spokenPosition(index: number, count: number): string {
  return `${index + 1} من ${count}`;
}

const BINARY_UNITS: Readonly<Record<string, string>> = {
  B: 'بايت',
  KiB: 'كيلوبايت',
  MiB: 'ميغابايت',
  GiB: 'غيغابايت',
  TiB: 'تيرابايت',
};

/**
 * A figure of the engine's progress line as it is said: "10.00MiB" and "2.50MiB/s" with their
 * units in words, "00:05" and "1:02:03" as lengths; anything else as it is.
 */
export function spokenProgressFigure(shown: string): string {
  const text = shown.trim();
  const amount = /^(\d+(?:\.\d+)?)\s*([KMGT]?i?B)(\/s)?$/.exec(text);
  if (amount && Object.hasOwn(BINARY_UNITS, amount[2]!)) {
    return `${amount[1]} ${BINARY_UNITS[amount[2]!]}${amount[3] ? ' في الثانية' : ''}`;
  }
  if (/^\d+(?::\d\d){1,2}$/.test(text)) {
    const seconds = text.split(':').reduce((total, part) => total * 60 + Number(part), 0);
    return spokenDuration(seconds) ?? 'صفر ثانية';
  }
  return text;
}

/** A percentage as it is said. */
export function spokenPercent(percent: number): string {
  return `${percent} بالمئة`;
}
