import type { JSX } from 'preact';

/**
 * A folder path that keeps its order whatever script its folder names are in, and that, when it is
 * too long, gives up its beginning rather than its end, where the folder that matters is.
 * Each name is isolated, so a run of Arabic names is not reordered right to left as one; the line
 * itself is right to left only so that its ellipsis falls at the left, the path's beginning.
 */
export function FolderPath({ path }: { path: string }): JSX.Element {
  const parts = path.split('/');
  return (
    <span class="path-text" dir="rtl">
      <bdi dir="ltr">
        {parts.map((part, index) => (
          <>
            {index > 0 && '/'}
            <bdi>{part}</bdi>
          </>
        ))}
      </bdi>
    </span>
  );
}
