import type { Router } from 'express';
import type { ServiceContext } from './context';
import type { AppSocket } from './realtime/types';

/**
 * One area of the service: its REST routes and its realtime handlers.
 * Adding an area means adding a Feature to the list in app.ts.
 */
export interface Feature {
  name: string;
  routes?: (ctx: ServiceContext) => Router;
  /** Called once when the application is assembled (for hooks such as `realtime.onAttach`). */
  setup?: (ctx: ServiceContext) => void;
  /** Called for every new connection; handlers run only once it is authenticated. */
  socket?: (socket: AppSocket, ctx: ServiceContext) => void;
}
