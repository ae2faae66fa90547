import { describe, expect, it } from 'vitest';
import { normalizeError } from '../src/errors';

const UNEXPECTED = 'حدث خطأ غير متوقع.';
const INCOMPLETE = 'تعذر إكمال العملية.';

describe('normalizeError', () => {
  it.each([
    [
      'an AppError with details',
      { code: 'network', message: 'فشل الاتصال أثناء تنزيل الفيديو.', details: 'ERROR: timed out\n"quoted" \\ back' },
      { code: 'network', message: 'فشل الاتصال أثناء تنزيل الفيديو.', details: 'ERROR: timed out\n"quoted" \\ back' },
    ],
    [
      'an AppError whose details are null',
      { code: 'busy', message: 'التطبيق مشغول حاليًا.', details: null },
      { code: 'busy', message: 'التطبيق مشغول حاليًا.' },
    ],
    [
      'empty details count as none',
      { code: 'cancelled', message: 'ألغى المستخدم العملية.', details: '' },
      { code: 'cancelled', message: 'ألغى المستخدم العملية.' },
    ],
    ['an object with a message but no code', { message: 'boom' }, { code: 'unknown', message: 'boom' }],
    ['a null code', { code: null, message: 'boom' }, { code: 'unknown', message: 'boom' }],
    ['a null message', { code: 'x', message: null }, { code: 'x', message: UNEXPECTED }],
    ['an undefined message', { code: 'x', message: undefined }, { code: 'x', message: UNEXPECTED }],
    ['non-text members', { code: 7, message: 12, details: 3 }, { code: '7', message: '12', details: '3' }],
    ['an Error instance', new Error('kaput'), { code: 'unknown', message: 'kaput' }],
  ])('takes %s as it is', (_name, value, expected) => {
    expect(normalizeError(value)).toStrictEqual(expected);
  });

  it.each([
    [
      'a serialised AppError',
      '{"code":"invalid_url","message":"الرابط غير صحيح.","details":"bad host"}',
      { code: 'invalid_url', message: 'الرابط غير صحيح.', details: 'bad host' },
    ],
    ['a serialised object without code', '{"message":"m"}', { code: 'unknown', message: 'm' }],
    ['a text that is not JSON', 'missing field `url`', { code: 'unknown', message: INCOMPLETE, details: 'missing field `url`' }],
    ['an empty text', '', { code: 'unknown', message: INCOMPLETE, details: '' }],
    ['a JSON null', 'null', { code: 'unknown', message: INCOMPLETE, details: 'null' }],
    ['a bare number', '42', { code: 'unknown', message: UNEXPECTED, details: '42' }],
    ['a JSON string', '"just text"', { code: 'unknown', message: UNEXPECTED, details: '"just text"' }],
    ['an object with an empty message', '{"code":"x","message":""}', { code: 'unknown', message: UNEXPECTED, details: '{"code":"x","message":""}' }],
    ['an object without message', '{"code":"x"}', { code: 'unknown', message: UNEXPECTED, details: '{"code":"x"}' }],
  ])('decodes %s given as text', (_name, value, expected) => {
    expect(normalizeError(value)).toStrictEqual(expected);
  });

  it.each([
    ['undefined', undefined, 'undefined'],
    ['null', null, 'null'],
    ['a number', 404, '404'],
    ['a boolean', false, 'false'],
    ['an object without message', { code: 'busy' }, '[object Object]'],
  ])('falls back to the generic record for %s', (_name, value, details) => {
    expect(normalizeError(value)).toStrictEqual({ code: 'unknown', message: UNEXPECTED, details });
  });

  it('survives an object that cannot be turned into text', () => {
    const bare = Object.create(null) as object;
    expect(normalizeError(bare)).toStrictEqual({ code: 'unknown', message: UNEXPECTED, details: '[object Object]' });
  });
});
