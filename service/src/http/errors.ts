import type { ErrorRequestHandler, RequestHandler } from 'express';

/** The closed set of error texts the service answers with. */
export const ErrorText = {
  internal: 'internal error',
  notFound: 'not found',
  invalidJson: 'request body is not valid JSON',
  bodyTooLarge: 'request body is too large',
  bodyNotObject: 'request body must be a JSON object',
  authRequired: 'authentication required',
  invalidToken: 'invalid or expired token',
  invalidCredentials: 'invalid email or password',
  emailTaken: 'email is already registered',
  tooManyAttempts: 'too many sign-in attempts, try again later',
  invalidRefreshToken: 'invalid refresh token',
  googleNotConfigured: 'Google sign-in is not configured on this service',
  invalidGoogleCredential: 'invalid Google credential',
  googleUnavailable: 'Google sign-in is unavailable, try again later',
  invalidBridgeId: 'invalid bridge id',
  bridgeUsed: 'this sign-in link has already been used',
  invalidFileName: 'invalid file name',
  fileNotFound: 'file not found',
  unsupportedImageType: 'unsupported image type',
  invalidBase64: 'base64 is not valid base64 data',
  imageMismatch: 'image data does not match its type',
  imageTooLarge: 'image is larger than 5 MB',
  forgedSender: 'sender does not match the signed-in user',
  originNotAllowed: 'origin not allowed',
  manifestUnavailable: 'update manifest unavailable',
  userNotFound: 'user not found',
  messageNotFound: 'message not found',
  notYourself: 'this action cannot be aimed at yourself',
  contactBlocked: 'this user cannot be contacted',
  alreadyFriends: 'you are already friends',
  requestAlreadySent: 'a friend request is already pending',
  requestAlreadyReceived: 'this user has already sent you a friend request',
  noReceivedRequest: 'there is no friend request from this user',
  noSentRequest: 'there is no friend request to this user',
  notFriends: 'you are not friends',
  alreadyBlocked: 'this user is already blocked',
  notBlocked: 'this user is not blocked',
  privacyEmpty: 'no privacy setting given',
  tooManyDevices: 'too many registered devices',
  invalidPublicKey: 'publicKey must be a public P-256 key as a JSON Web Key',
  encryptedWithText: 'an encrypted message carries its text only in encryptedPayloads',
  encryptedWithoutCopies: 'an encrypted message needs encryptedPayloads',
  plainWithCopies: 'encryptedPayloads are only for encrypted messages',
  emptyMessage: 'content is required',
  fileUploadsUnsupported: 'file uploads in direct messages are not supported by this service yet',
  notOwnMessage: 'only the sender can change this message',
  messageNotEditable: 'this message cannot be edited',
  replyNotFound: 'the quoted message is not in this conversation',
  fileReferenceRequired: 'a file message needs fileUrl or magnetURI',
  expiryNotInFuture: 'expiresAt must lie in the future, within a year',
} as const;

/** Field-level texts, built from the field name and a fixed rule. */
export const FieldError = {
  required: (field: string) => `${field} is required`,
  type: (field: string, type: string) => `${field} must be a ${type}`,
  tooShort: (field: string, min: number) => `${field} must be at least ${min} characters`,
  tooLong: (field: string, max: number) => `${field} must be at most ${max} characters`,
  oneOf: (field: string, values: readonly string[]) => `${field} must be one of ${values.join(', ')}`,
  invalidEmail: () => 'email is not a valid address',
  invalidId: (field: string) => `${field} is not a valid id`,
  invalidFormat: (field: string) => `${field} has an invalid format`,
  range: (field: string, min: number, max: number) => `${field} must be a whole number from ${min} to ${max}`,
  tooMany: (field: string, max: number) => `${field} must hold at most ${max} entries`,
  unknownMember: (field: string) => `${field} is not a known member`,
};

export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly text: string,
  ) {
    super(text);
  }
}

export const notFoundHandler: RequestHandler = (_req, res) => {
  res.status(404).json({ success: false, error: ErrorText.notFound });
};

/** Turns every failure into {success: false, error}; internal details stay in the log. */
export const errorHandler: ErrorRequestHandler = (error, _req, res, _next) => {
  if (res.headersSent) {
    res.destroy();
    return;
  }
  if (error instanceof HttpError) {
    res.status(error.status).json({ success: false, error: error.text });
    return;
  }
  // body-parser reports its own faults with a `type`.
  const type = (error as { type?: string }).type;
  if (type === 'entity.too.large') {
    res.status(413).json({ success: false, error: ErrorText.bodyTooLarge });
    return;
  }
  if (type === 'entity.parse.failed') {
    res.status(400).json({ success: false, error: ErrorText.invalidJson });
    return;
  }
  if (typeof type === 'string') {
    res.status(400).json({ success: false, error: ErrorText.bodyNotObject });
    return;
  }
  console.error('[service] unexpected error:', error);
  res.status(500).json({ success: false, error: ErrorText.internal });
};
