import { describe, expect, it } from 'vitest';
import { formatSize } from '../src/format';
import { spokenChoice, spokenDuration, spokenPosition, spokenProgressFigure, spokenSize } from '../src/spoken';

describe('lengths said in words', () => {
  it.each([
    [null, null],
    [0, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [0.4, 'أقل من ثانية'],
    [1, 'ثانية'],
    [2, 'ثانيتان'],
    [10, '10 ثوانٍ'],
    [11, '11 ثانية'],
    [60, 'دقيقة'],
    [125, 'دقيقتان و5 ثوانٍ'],
    [61.9, 'دقيقة وثانية'],
    [662, '11 دقيقة وثانيتان'],
    [3600, 'ساعة'],
    [7200, 'ساعتان'],
    [7199, 'ساعة و59 دقيقة و59 ثانية'],
    [3 * 3600 + 3 * 60, '3 ساعات و3 دقائق'],
    [36000, '10 ساعات'],
    [40000, '11 ساعة و6 دقائق و40 ثانية'],
  ])('%s s is said %s', (seconds, words) => {
    expect(spokenDuration(seconds)).toBe(words);
  });
});

describe('sizes said in words', () => {
  it.each([
    [512, '512 بايت'],
    [2048, '2.0 كيلوبايت'],
    [5000000, '4.8 ميغابايت'],
    [3 * 1024 ** 3, '3.0 غيغابايت'],
    [2 * 1024 ** 4, '2.0 تيرابايت'],
    [null, 'الحجم غير معروف'],
  ])('%s bytes, shown as formatSize shows them, are said %s', (bytes, words) => {
    expect(spokenSize(formatSize(bytes))).toBe(words);
  });

  it('leaves a text that is no size as it is', () => {
    expect(spokenSize('12 parsecs')).toBe('12 parsecs');
  });
});

describe('choices and places in words', () => {
  it('says a picture by its lines and the sound alone by its name', () => {
    expect(['360', '1080', 'audio'].map((key) => spokenChoice(key as never))).toStrictEqual([
      '360 بكسل',
      '1080 بكسل',
      'صوت فقط',
    ]);
  });

  it('says a place in a group counted from one', () => {
    expect(spokenPosition(2, 5)).toBe('3 من 5');
  });
});

describe("the engine's progress figures in words", () => {
  it.each([
    ['  10.00MiB', '10.00 ميغابايت'],
    ['   2.50MiB/s', '2.50 ميغابايت في الثانية'],
    ['512.00KiB/s', '512.00 كيلوبايت في الثانية'],
    ['1.20GiB', '1.20 غيغابايت'],
    ['00:05', '5 ثوانٍ'],
    ['02:05', 'دقيقتان و5 ثوانٍ'],
    ['1:02:03', 'ساعة ودقيقتان و3 ثوانٍ'],
    ['00:00', 'صفر ثانية'],
    ['Unknown', 'Unknown'],
    ['10.00XB', '10.00XB'],
  ])('%j is said %s', (shown, words) => {
    expect(spokenProgressFigure(shown)).toBe(words);
  });
});
