import type { ErrorRecord } from './types';

export const UNEXPECTED_MESSAGE = 'حدث خطأ غير متوقع.';
export const INCOMPLETE_MESSAGE = 'تعذر إكمال العملية.';
export const CLIPBOARD_ERROR: ErrorRecord = {
  code: 'clipboard',
  message: 'تعذر الوصول إلى الحافظة. الصق الرابط يدويًا.',
};
/** The clipboard was read but held no text: pressing the button must not look like doing nothing. */
export const CLIPBOARD_EMPTY: ErrorRecord = {
  code: 'clipboard',
  message: 'الحافظة فارغة. انسخ رابط الفيديو أولًا.',
};

// String() throws for objects without a prototype; the card must never crash on a strange value.
function asText(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

function fromMessageObject(value: Record<string, unknown>): ErrorRecord {
  const { code, message, details } = value;
  const record: ErrorRecord = {
    code: code !== undefined && code !== null ? asText(code) : 'unknown',
    message: message !== undefined && message !== null ? asText(message) : UNEXPECTED_MESSAGE,
  };
  if (details !== undefined && details !== null && details !== '') record.details = asText(details);
  return record;
}

/**
 * Turns whatever a rejected call produced into one record the error card can show.
 * Backend failures arrive as AppError objects; the shell's own refusals arrive as text,
 * which may itself be a serialised AppError.
 */
export function normalizeError(value: unknown): ErrorRecord {
  if (typeof value === 'object' && value !== null && 'message' in value) {
    return fromMessageObject(value as Record<string, unknown>);
  }
  if (typeof value === 'string') {
    let decoded: unknown;
    try {
      decoded = JSON.parse(value);
    } catch {
      return { code: 'unknown', message: INCOMPLETE_MESSAGE, details: value };
    }
    if (decoded === null) return { code: 'unknown', message: INCOMPLETE_MESSAGE, details: value };
    if (typeof decoded === 'object') {
      const message = (decoded as Record<string, unknown>).message;
      if (message !== undefined && message !== null && message !== '') {
        return fromMessageObject(decoded as Record<string, unknown>);
      }
    }
  }
  return { code: 'unknown', message: UNEXPECTED_MESSAGE, details: asText(value) };
}
