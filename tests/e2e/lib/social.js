/** Relationships set up over REST, so a test starts from them instead of clicking them. */

/** `a` asks, `b` accepts: the two are friends afterwards. */
export async function befriend(env, a, b) {
  await env.request('POST', '/api/friends/add', { userId: b.user._id }, a.token);
  await env.request('POST', '/api/friends/accept', { userId: a.user._id }, b.token);
}

/** Two new complete accounts that are already friends: `[ayla, bora]`. */
export async function twoFriends(env) {
  const ayla = await env.registerViaApi();
  const bora = await env.registerViaApi();
  await befriend(env, ayla, bora);
  return [ayla, bora];
}
