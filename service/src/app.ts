import type { Server as HttpServer } from 'node:http';
import express from 'express';
import { AccessTokens } from './auth/access-tokens';
import { callSocket, releaseCalls } from './calls/socket';
import { GoogleVerifier } from './auth/google';
import { Sessions } from './auth/sessions';
import { SignInLimiter } from './auth/sign-in-limiter';
import type { ServiceContext } from './context';
import type { Feature } from './feature';
import { setLargeBodyBudget } from './http/bodies';
import { cors } from './http/cors';
import { errorHandler, notFoundHandler } from './http/errors';
import { UploadStore } from './media/upload-store';
import { ForwardSources } from './messaging/forward-sources';
import { RealtimeHub } from './realtime/hub';
import { registerSessionHandlers } from './realtime/session';
import type { Repositories } from './repositories';
import { authRoutes } from './routes/auth';
import { bridgePageRoutes } from './routes/bridge-pages';
import { deviceRoutes } from './routes/devices';
import {
  deliverPendingMessages,
  directMessageOrigin,
  directMessageRoutes,
  directMessageSocket,
} from './routes/direct-messages';
import { friendRoutes } from './routes/friends';
import { GroupAccess, groupsFeature } from './groups';
import { mediaRoutes } from './routes/media';
import { p2pFeature } from './p2p';
import { POST_MEDIA_KIND, postMediaAudience, postRoutes } from './routes/posts';
import { profileRoutes } from './routes/profiles';
import { STORY_MEDIA_KIND, storyMediaAudience, storyRoutes } from './routes/stories';
import { turnRoutes } from './routes/turn';
import { updateRoutes } from './routes/updates';
import { PROFILE_IMAGE_KIND, profileImageAudience, userRoutes } from './routes/users';
import type { Settings } from './settings';
import { PrivacyRules } from './social/visibility';
import { MESSAGE_FILE_KIND } from './messaging/message-files';
import { voiceFeature } from './voice';
import { chatPageRoutes } from './web/chat-page';

export const coreFeatures: Feature[] = [
  { name: 'auth', routes: authRoutes },
  { name: 'bridge-pages', routes: bridgePageRoutes },
  {
    name: 'users',
    routes: userRoutes,
    setup: (ctx) => ctx.uploads.registerAudience(PROFILE_IMAGE_KIND, profileImageAudience),
  },
  { name: 'media', routes: mediaRoutes },
  { name: 'friends', routes: friendRoutes },
  { name: 'profiles', routes: profileRoutes },
  { name: 'devices', routes: deviceRoutes },
  {
    name: 'direct-messages',
    routes: directMessageRoutes,
    socket: directMessageSocket,
    setup: (ctx) => {
      ctx.realtime.onAttach((userId, resumed) => deliverPendingMessages(ctx, userId, resumed));
      // Message files are the sender's; the receiver sees them through a message that still shows them.
      ctx.uploads.registerAudience(MESSAGE_FILE_KIND, () => false);
      ctx.uploads.registerReferences((viewerId, path) =>
        ctx.repositories.directMessages.carriesFileFor(path, viewerId, new Date().toISOString()),
      );
      ctx.forwards.register('dm', (forwarderId, source) => directMessageOrigin(ctx, forwarderId, source));
    },
  },
  groupsFeature,
  {
    name: 'posts',
    routes: postRoutes,
    setup: (ctx) => {
      ctx.uploads.registerAudience(POST_MEDIA_KIND, postMediaAudience(ctx));
      ctx.groupAccess.setSavedPostsLookup((userId, postIds) => ctx.repositories.posts.savedGroupPosts(userId, postIds));
    },
  },
  {
    name: 'stories',
    routes: storyRoutes,
    setup: (ctx) => ctx.uploads.registerAudience(STORY_MEDIA_KIND, storyMediaAudience(ctx)),
  },
  { name: 'turn', routes: turnRoutes },
  {
    name: 'calls',
    socket: callSocket,
    setup: (ctx) => ctx.realtime.onRelease((socket) => releaseCalls(ctx, socket.id)),
  },
  p2pFeature,
  voiceFeature,
  { name: 'updates', routes: updateRoutes },
  { name: 'chat-page', routes: chatPageRoutes },
];

export interface ApplicationOptions {
  repositories: Repositories;
  settings: Settings;
  /** Features beyond the core ones (tests use this to add probes). */
  extraFeatures?: Feature[];
}

export interface Application {
  context: ServiceContext;
  /** Stops the realtime server and the HTTP server it is attached to. */
  close(): Promise<void>;
}

/** Wires REST routes and the realtime server onto an HTTP server that the caller listens with. */
export function createApplication(httpServer: HttpServer, options: ApplicationOptions): Application {
  const { repositories, settings } = options;
  const features = [...coreFeatures, ...(options.extraFeatures ?? [])];

  const app = express();
  app.disable('x-powered-by');
  app.set('etag', false);
  app.set('query parser', 'simple');
  // Attached before Socket.IO so that its own path is answered by it alone.
  httpServer.on('request', app);

  setLargeBodyBudget(settings.largeBodyBudget);
  const privacy = new PrivacyRules(repositories);
  const accessTokens = new AccessTokens(settings.jwtSecret, settings.accessTokenTtlSeconds);
  const context: ServiceContext = {
    settings,
    repositories,
    accessTokens,
    sessions: new Sessions(accessTokens, repositories.refreshTokens, {
      refreshTtlSeconds: settings.refreshTokenTtlSeconds,
      reuseGraceSeconds: settings.refreshReuseGraceSeconds,
    }),
    signInLimiter: new SignInLimiter(settings.signIn),
    google: settings.googleClientId ? new GoogleVerifier(settings.googleClientId) : null,
    uploads: new UploadStore(settings.dataDir, repositories.uploads),
    realtime: new RealtimeHub(httpServer, privacy, settings.realtime.connectionsPerUser),
    privacy,
    forwards: new ForwardSources(),
    groupAccess: new GroupAccess(repositories.groups, repositories.groupHome),
  };

  // A session that ends (sign-out, a replayed refresh token) takes its realtime connections along.
  context.sessions.onEnded((sessionId) => context.realtime.endSession(sessionId));

  app.use((_req, res, next) => {
    res.set({ 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' });
    next();
  });
  app.use(cors);
  for (const feature of features) {
    feature.setup?.(context);
    if (feature.routes) app.use(feature.routes(context));
  }
  app.use(notFoundHandler);
  app.use(errorHandler);

  context.realtime.io.on('connection', (socket) => {
    registerSessionHandlers(socket, context);
    for (const feature of features) feature.socket?.(socket, context);
  });

  return { context, close: () => context.realtime.close() };
}
