// The queue's card is fetched once the queue holds something. What it says is kept by useQueue in
// the start-up script, so nothing is lost while the card's code is on its way.

import { laterModule } from './laterModule';

export const queueView = laterModule(() => import('./cards/QueueCard'));
