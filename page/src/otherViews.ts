// The settings and about views are a script of their own, fetched as soon as the first screen has
// been drawn: a view opened later finds its code in, and the first paint does not wait for it.

import { laterModule } from './laterModule';

export const otherViews = laterModule(() => import('./views/OtherViews'));
