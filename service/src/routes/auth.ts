import { Router } from 'express';
import { hashPassword } from '../auth/passwords';
import type { ServiceContext } from '../context';
import { englishErrors, ErrorText, HttpError } from '../http/errors';
import { currentUser, jsonBody, optionalSession, refuseForgedSender, requireUser } from '../http/middleware';
import type { CompleteProfileRequest, GoogleSignInRequest, LoginRequest, RefreshRequest, RegisterRequest } from '@velmora/contract';
import { z } from 'zod';
import { body, displayNameField, emailField, parse, textField } from '../http/schemas';
import { toUserRecord } from '../repositories/users';
import { bridgeIdOf, checkPassword, countSignInAttempt, signInAnswer } from './sign-in';

export const PASSWORD_RULE = { min: 8, max: 256, trim: false } as const;
export const NAME_RULE = { min: 2, max: 80 } as const;

// Passwords are taken as typed: never trimmed.
export const signInBody = body({
  email: emailField(),
  password: textField('password', { max: PASSWORD_RULE.max, trim: false }),
}) satisfies z.ZodType<LoginRequest>;
const registerBody = body({
  name: displayNameField('name', { min: 1, max: NAME_RULE.max }),
  email: emailField(),
  password: textField('password', PASSWORD_RULE),
}) satisfies z.ZodType<RegisterRequest>;
const googleBody = body({ idToken: textField('idToken', { max: 8192 }) }) satisfies z.ZodType<GoogleSignInRequest>;
const refreshBody = body({ refreshToken: textField('refreshToken', { max: 200 }) }) satisfies z.ZodType<RefreshRequest>;
export const nameBody = body({ name: displayNameField('name', NAME_RULE) }) satisfies z.ZodType<CompleteProfileRequest>;

export function authRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const { repositories, sessions } = ctx;
  // Everything here but profile completion belongs to the English sign-in screen.

  router.post('/api/auth/register', englishErrors, jsonBody, async (req, res) => {
    countSignInAttempt(ctx, req);
    const { name, email: address, password } = parse(registerBody, req.body);
    if (repositories.users.findByEmail(address)) throw new HttpError(409, ErrorText.emailTaken);
    const passwordHash = await hashPassword(password);
    // Checked again after the slow hash: another registration may have won meanwhile.
    if (repositories.users.findByEmail(address)) throw new HttpError(409, ErrorText.emailTaken);
    const user = repositories.users.create({ email: address, name, passwordHash });
    res.status(201).json(await signInAnswer(ctx, user));
  });

  router.post('/api/auth/login', englishErrors, jsonBody, async (req, res) => {
    countSignInAttempt(ctx, req);
    const { email: address, password } = parse(signInBody, req.body);
    const user = await checkPassword(ctx, req, address, password);
    res.json(await signInAnswer(ctx, user));
  });

  router.post('/api/auth/google', englishErrors, jsonBody, async (req, res) => {
    if (!ctx.google) throw new HttpError(503, ErrorText.googleNotConfigured);
    countSignInAttempt(ctx, req);
    const { idToken } = parse(googleBody, req.body);
    const check = await ctx.google.verify(idToken);
    if (!check.ok) {
      throw check.reason === 'unavailable'
        ? new HttpError(502, ErrorText.googleUnavailable)
        : new HttpError(401, ErrorText.invalidGoogleCredential);
    }
    const { sub, email: address, name, picture } = check.identity;
    const users = repositories.users;
    let user = users.findByGoogleSub(sub);
    if (!user) {
      // Google vouches for the address (email_verified), so an account with it is linked.
      const existing = users.findByEmail(address);
      user = existing ? users.linkGoogle(existing.id, sub, picture) : users.create({ email: address, name, googleSub: sub, picture });
    }
    res.json(await signInAnswer(ctx, user));
  });

  router.post('/api/auth/refresh', englishErrors, jsonBody, async (req, res) => {
    const { refreshToken } = parse(refreshBody, req.body);
    const rotated = await sessions.rotate(refreshToken);
    if (!rotated) throw new HttpError(401, ErrorText.invalidRefreshToken);
    res.json({ success: true, token: rotated.token, refreshToken: rotated.refreshToken });
  });

  // The refresh token itself is the credential here: the access token may have expired.
  // A valid bearer token ends its own session as well (its refresh token may have moved on).
  router.post('/api/auth/logout', englishErrors, jsonBody, async (req, res) => {
    const { refreshToken } = parse(refreshBody, req.body);
    sessions.end(refreshToken);
    const sessionId = await optionalSession(ctx, req);
    if (sessionId) sessions.endById(sessionId);
    res.json({ success: true });
  });

  router.post('/api/auth/complete-profile', requireUser(ctx), jsonBody, refuseForgedSender, (req, res) => {
    const { name } = parse(nameBody, req.body);
    const user = repositories.users.completeProfile(currentUser(res).id, name);
    res.json({ success: true, user: toUserRecord(user) });
  });

  router.get('/api/auth/desktop-bridge/poll', englishErrors, async (req, res) => {
    const bridgeId = bridgeIdOf(req.query.bridgeId);
    const userId = repositories.bridgeSignIns.claim(bridgeId, Date.now());
    const user = userId ? repositories.users.findById(userId) : undefined;
    if (!user) {
      res.json({ ok: false });
      return;
    }
    const { token, refreshToken, user: record } = await signInAnswer(ctx, user);
    res.json({ ok: true, token, refreshToken, user: record });
  });

  return router;
}
