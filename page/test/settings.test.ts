import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readConsent, readSetting, writeConsent, writeSetting } from '../src/settings';

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe('readSetting', () => {
  it.each([
    ['absent', null, '720'],
    ['empty', '', '720'],
    ['not JSON', 'high', '720'],
    ['truncated JSON', '"72', '720'],
    ['a JSON string', '"480"', '480'],
    ['a bare number', '480', 480],
    ['JSON null', 'null', null],
    ['a JSON object', '{"a":1}', { a: 1 }],
  ])('returns the right value when the stored text is %s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem('tovra:quality', stored);
    expect(readSetting('quality', '720')).toStrictEqual(expected);
  });

  it('falls back when the storage itself fails', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    expect(readSetting('autoOpen', false)).toBe(false);
    expect(readConsent()).toBe(false);
  });

  it('reads what writeSetting stored', () => {
    writeSetting('downloadDir', 'C:\\Users\\me\\فيديو');
    writeSetting('autoOpen', true);
    expect(localStorage.getItem('tovra:downloadDir')).toBe('"C:\\\\Users\\\\me\\\\فيديو"');
    expect(localStorage.getItem('tovra:autoOpen')).toBe('true');
    expect(readSetting('downloadDir', '')).toBe('C:\\Users\\me\\فيديو');
    expect(readSetting('autoOpen', false)).toBe(true);
  });

  it('keeps going when the storage refuses a write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    expect(() => writeSetting('quality', '360')).not.toThrow();
    expect(() => writeConsent()).not.toThrow();
  });
});

describe('consent', () => {
  it.each([
    [null, false],
    ['1', true],
    ['"1"', false],
    ['true', false],
    ['1 ', false],
  ])('stored %s counts as accepted: %s', (stored, accepted) => {
    if (stored !== null) localStorage.setItem('tovra:consent', stored);
    expect(readConsent()).toBe(accepted);
  });

  it('is written as the bare text 1', () => {
    writeConsent();
    expect(localStorage.getItem('tovra:consent')).toBe('1');
  });
});
