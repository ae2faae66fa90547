// The version and the profile address live in the top-level CMakeLists.txt, which also hands them
// to the backend. The CMake build passes the values it resolved (a -D override included) as
// environment variables; a run without CMake (npm test, npm run dev) reads that file's defaults,
// so the page keeps no second copy of either value.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const CMAKE_LISTS = fileURLToPath(new URL('../CMakeLists.txt', import.meta.url));

const VALUES = [
  { variable: 'TOVRA_APP_VERSION', name: '__TOVRA_APP_VERSION__', declared: /^project\(\s*tovra\s+VERSION\s+([^\s)]+)/m },
  { variable: 'TOVRA_PROFILE_URL', name: '__TOVRA_PROFILE_URL__', declared: /^set\(\s*TOVRA_PROFILE_URL\s+"([^"]*)"/m },
] as const;

function declaredInCMakeLists(pattern: RegExp, variable: string): string {
  const found = pattern.exec(readFileSync(CMAKE_LISTS, 'utf8'))?.[1];
  if (found === undefined) throw new Error(`${CMAKE_LISTS} no longer declares ${variable} in the form buildValues.ts reads`);
  return found;
}

/** Vite's `define` table: each value as the page source's global constant of the same name. */
export function buildDefines(env: Record<string, string | undefined> = process.env): Record<string, string> {
  return Object.fromEntries(
    VALUES.map(({ variable, name, declared }) => [
      name,
      JSON.stringify(env[variable] ?? declaredInCMakeLists(declared, variable)),
    ]),
  );
}
