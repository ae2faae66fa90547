import { describe, expect, it } from 'vitest';
import { clampPercent, fileName, formatDuration, formatSize, headline, isLongVideo, stageLabel } from '../src/format';

describe('formatDuration', () => {
  it.each([
    [undefined, 'مدة غير معروفة'],
    [null, 'مدة غير معروفة'],
    [0, 'مدة غير معروفة'],
    [-3, 'مدة غير معروفة'],
    [Number.NaN, 'مدة غير معروفة'],
    [0.4, '0:00'],
    [59, '0:59'],
    [61.9, '1:01'],
    [600, '10:00'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [7325, '2:02:05'],
    [36000, '10:00:00'],
  ])('%s s reads %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('formatSize', () => {
  const MiB = 1024 ** 2;
  it.each([
    [undefined, 'الحجم غير معروف'],
    [null, 'الحجم غير معروف'],
    [0, 'الحجم غير معروف'],
    [-1, 'الحجم غير معروف'],
    [1, '1 بايت'],
    [512, '512 بايت'],
    [1023, '1023 بايت'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10239, '10.0 KB'],
    [10240, '10 KB'],
    [1048575, '1024 KB'],
    [MiB, '1.0 MB'],
    [5000000, '4.8 MB'],
    [50 * MiB, '50 MB'],
    [1073741824, '1.0 GB'],
    [1024 ** 4, '1.0 TB'],
    [2048 * 1024 ** 4, '2048 TB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it('rounds halves up', () => {
    // 1.25 KB and 1.75 KB are exact in binary, so no float noise decides the digit.
    expect(formatSize(1280)).toBe('1.3 KB');
    expect(formatSize(1792)).toBe('1.8 KB');
    expect(formatSize(10.5 * 1024)).toBe('11 KB');
  });
});

describe('isLongVideo', () => {
  it.each([
    [7200, true],
    [9000.5, true],
    [7199, false],
    [7199.9, false],
    [null, false],
    [undefined, false],
  ])('%s s is long: %s', (seconds, long) => {
    expect(isLongVideo(seconds)).toBe(long);
  });
});

describe('stage labels and the headline', () => {
  it.each([
    ['fetching', 'يتم تجهيز الفيديو'],
    ['downloading_video', 'يتم تحميل الفيديو'],
    ['downloading_audio', 'يتم تحميل الصوت'],
    ['merging', 'دمج الملف بصيغة MP4'],
    ['completed', 'اكتمل'],
    ['postprocessing', ''],
    ['toString', ''],
    [undefined, ''],
  ])('stage %s is labelled "%s"', (stage, label) => {
    expect(stageLabel(stage)).toBe(label);
    expect(headline('downloading', stage)).toBe(label);
  });

  it.each([
    ['idle', 'حوّل مقطع يوتيوب إلى فيديو MP4'],
    ['fetching', 'جلب بيانات الفيديو'],
    ['preview', 'حوّل مقطع يوتيوب إلى فيديو MP4'],
    ['success', 'تم تجهيز الفيديو بنجاح'],
    ['error', 'حوّل مقطع يوتيوب إلى فيديو MP4'],
  ] as const)('phase %s shows "%s"', (phase, text) => {
    expect(headline(phase, 'merging')).toBe(text);
  });
});

describe('clampPercent', () => {
  it.each([
    [120, 100],
    [-5, 0],
    [undefined, 0],
    [null, 0],
    [Number.NaN, 0],
    [99.5, 99.5],
    [42.4, 42.4],
  ])('%s becomes %s', (input, shown) => {
    expect(clampPercent(input)).toBe(shown);
  });
});

describe('fileName', () => {
  it.each([
    ['C:\\Users\\me\\Downloads\\clip [abc].mp4', 'clip [abc].mp4'],
    ['/home/me/Downloads/clip.mp4', 'clip.mp4'],
    ['C:/Users/me\\mixed/clip.mp4', 'clip.mp4'],
    ['/home/me/Downloads/', ''],
    ['clip.mp4', 'clip.mp4'],
  ])('%s gives "%s"', (path, name) => {
    expect(fileName(path)).toBe(name);
  });
});
