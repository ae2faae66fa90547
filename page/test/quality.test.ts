import { describe, expect, it } from 'vitest';
import { stageLabel } from '../src/format';
import { overallFigure } from '../src/progressFigure';
import { choiceBytes, choiceKey, choiceSizeText, chosenChoice, downloadButtonText, isAudioFile, offeredChoices } from '../src/quality';
import type { VideoChoice, VideoInfo } from '../src/types';

const VIDEO: VideoInfo = {
  id: 'abc123def45',
  title: 't',
  channel: null,
  duration: 10,
  thumbnail: null,
  filesizeApprox: 900,
  webpageUrl: 'https://www.youtube.com/watch?v=abc123def45',
};

const picture = (quality: number, estimatedBytes: number | null = quality * 10): VideoChoice => ({
  quality,
  audioOnly: false,
  estimatedBytes,
});
const SOUND: VideoChoice = { quality: null, audioOnly: true, estimatedBytes: 50 };
const offering = (...choices: unknown[]) => offeredChoices({ ...VIDEO, choices: choices as VideoChoice[] });
const keys = (choices: ReturnType<typeof offeredChoices>) => choices.map((choice) => choice.key);

describe('the stored choice', () => {
  it.each([
    ['"720" as stored today', '720', '720'],
    ['the bare digits of an older store', 480, '480'],
    ['1080', '1080', '1080'],
    ['the sound alone', 'audio', 'audio'],
    ['a quality no download has', '1440', null],
    ['a fraction', 720.5, null],
    ['an object', { quality: 720 }, null],
    ['null', null, null],
  ])('reads %s', (_name, stored, key) => {
    expect(choiceKey(stored)).toBe(key);
  });
});

describe('the choices a video offers', () => {
  it('lists pictures by quality, then the sound, each once, and drops what no download can be', () => {
    const choices = offering(
      SOUND,
      picture(720),
      picture(360),
      picture(1440),
      null,
      'audio',
      { quality: '480', audioOnly: false, estimatedBytes: 1 },
      picture(720, 1),
      { ...SOUND, estimatedBytes: -4 },
    );
    expect(keys(choices)).toStrictEqual(['360', '720', 'audio']);
    expect(choices.map((choice) => choice.estimatedBytes)).toStrictEqual([3600, 7200, 50]);
  });

  it.each([
    ['no choices member', undefined],
    ['null', null],
    ['an empty list', []],
    ['nothing usable', [picture(2160), { audioOnly: 'yes' }]],
  ])('leaves every choice open, with no size, for %s', (_name, choices) => {
    const offered = offeredChoices({ ...VIDEO, choices: choices as VideoChoice[] | null | undefined });
    expect(keys(offered)).toStrictEqual(['360', '480', '720', '1080', 'audio']);
    expect(offered.every((choice) => choice.estimatedBytes === null)).toBe(true);
  });
});

describe('the choice a download takes', () => {
  const full = [picture(360), picture(480), picture(720), picture(1080), SOUND];
  it.each([
    ['the remembered quality when offered', '480', full, '480'],
    ['the bare digits of an older store', 480, full, '480'],
    ['the sound alone when remembered and offered', 'audio', full, 'audio'],
    ['the largest picture when the remembered one is not offered', '1080', [picture(360), picture(480), SOUND], '480'],
    ['the largest picture, not the sound, for a remembered sound the video lacks', 'audio', [picture(360), picture(720)], '720'],
    ['the largest picture for the default when 720 is not offered', undefined, [picture(360), SOUND], '360'],
    ['the default for a stored value that names no choice', 'best', full, '720'],
    ['the sound when it is all there is', '720', [SOUND], 'audio'],
  ])('is %s', (_name, remembered, choices, key) => {
    expect(chosenChoice(remembered, offering(...choices)).key).toBe(key);
  });
});

describe('what a choice reads and sends', () => {
  // yt-dlp's overall estimate (VIDEO.filesizeApprox) is of its own pick, never of this choice.
  it.each([
    ['a picture with its own size', picture(720, 1234), 'تنزيل MP4', 1234, '1.2 KB'],
    ['a picture without one', picture(720, null), 'تنزيل MP4', null, 'الحجم غير معروف'],
    ['the sound alone', SOUND, 'تنزيل الصوت (M4A)', 50, '50 بايت'],
    ['the sound alone without a size', { ...SOUND, estimatedBytes: null }, 'تنزيل الصوت (M4A)', null, 'الحجم غير معروف'],
  ])('for %s', (_name, choice, text, bytes, size) => {
    const [offered] = offering(choice);
    expect(downloadButtonText(offered!)).toBe(text);
    expect(choiceBytes(offered!)).toBe(bytes);
    expect(choiceSizeText(offered!)).toBe(size);
  });

  it('keeps the streams the backend chose, and none that are not a list of texts', () => {
    const [kept, empty, mixed, absent] = [
      { ...picture(720), formatIds: ['136', '140'] },
      { ...picture(720), formatIds: [] },
      { ...picture(720), formatIds: ['136', 140] },
      picture(720),
    ].map((choice) => offering(choice)[0]!.formatIds);
    expect([kept, empty, mixed, absent]).toStrictEqual([['136', '140'], null, null, null]);
  });

  it('names the sound alone by its stages and gives its one stream the whole figure', () => {
    expect(stageLabel('fetching', true)).toBe('يتم تجهيز الصوت');
    expect(stageLabel('downloading_audio', true)).toBe('يتم تحميل الصوت');
    expect(stageLabel('merging', true)).toBe('تحويل الصوت إلى M4A');
    expect(stageLabel('merging', false)).toBe('دمج الملف بصيغة MP4');
    expect(overallFigure({ stage: 'downloading_audio', percent: 0 }, true)).toBe(10);
    expect(overallFigure({ stage: 'downloading_audio', percent: 100 }, true)).toBe(95);
    expect(overallFigure({ stage: 'merging', percent: 100 }, true)).toBe(99);
  });

  it.each([
    ['/home/u/Downloads/x [id].m4a', true],
    ['C:\\x\\y.M4A', true],
    ['/home/u/Downloads/x [id].mp4', false],
    ['/home/u/m4a/x.mp4', false],
  ])('tells %s as sound alone: %s', (path, audio) => {
    expect(isAudioFile(path)).toBe(audio);
  });
});
