// @vitest-environment node
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { buildDefines } from '../buildValues';

const CMAKE_LISTS = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');

describe('values handed over by the CMake build', () => {
  it.each([
    ['the version', { TOVRA_APP_VERSION: '7.8.9-rc1' }, '__TOVRA_APP_VERSION__', '7.8.9-rc1'],
    ['the profile address', { TOVRA_PROFILE_URL: 'https://x.com/some "one"' }, '__TOVRA_PROFILE_URL__', 'https://x.com/some "one"'],
    ['an empty profile address', { TOVRA_PROFILE_URL: '' }, '__TOVRA_PROFILE_URL__', ''],
  ])('take %s from the environment over the file defaults', (_name, env, key, value) => {
    expect(buildDefines(env)[key]).toBe(JSON.stringify(value));
  });

  it.each([
    ['__TOVRA_APP_VERSION__', /^project\(tovra VERSION (\S+) /m],
    ['__TOVRA_PROFILE_URL__', /^set\(TOVRA_PROFILE_URL "([^"]+)" CACHE/m],
  ])('fall back to what CMakeLists.txt declares for %s', (key, declaration) => {
    const declared = declaration.exec(CMAKE_LISTS)?.[1];
    expect(declared).toBeTruthy();
    expect(buildDefines({})[key]).toBe(JSON.stringify(declared));
  });
});
