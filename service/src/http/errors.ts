import type { ErrorRequestHandler, RequestHandler, Response } from 'express';
import { REACTIONS_PER_USER } from '@velmora/contract';

/**
 * An error text in both languages the clients show. Every screen is Turkish except the English
 * sign-in screen, so sign-in routes answer in English (`englishErrors`) and all others in Turkish.
 */
export interface Text {
  tr: string;
  en: string;
}
export type Language = keyof Text;

const t = (tr: string, en: string): Text => ({ tr, en });

/** The closed set of error texts the service answers with. */
export const ErrorText = {
  internal: t('Sunucu hatası, lütfen tekrar deneyin', 'internal error'),
  notFound: t('Bulunamadı', 'not found'),
  invalidPath: t('Adres geçersiz', 'invalid request path'),
  invalidJson: t('İstek gövdesi geçerli bir JSON değil', 'request body is not valid JSON'),
  unreadableBody: t('İstek gövdesi okunamadı', 'request body could not be read'),
  unsupportedEncoding: t('İstek gövdesinin kodlaması desteklenmiyor', 'request body encoding is not supported'),
  bodyTooLarge: t('İstek gövdesi çok büyük', 'request body is too large'),
  bodyNotObject: t('İstek gövdesi bir JSON nesnesi olmalı', 'request body must be a JSON object'),
  badRequest: t('Geçersiz istek', 'bad request'),
  rangeNotSatisfiable: t('İstenen bayt aralığı dosyada yok', 'requested range is not available in this file'),
  authRequired: t('Oturum açmanız gerekiyor', 'authentication required'),
  invalidToken: t('Oturumun süresi doldu veya geçersiz', 'invalid or expired token'),
  invalidCredentials: t('E-posta veya şifre hatalı', 'invalid email or password'),
  emailTaken: t('Bu e-posta adresi zaten kayıtlı', 'email is already registered'),
  tooManyAttempts: t('Çok fazla giriş denemesi, biraz sonra tekrar deneyin', 'too many sign-in attempts, try again later'),
  tooManyRequests: t('Çok fazla istek, biraz sonra tekrar deneyin', 'too many requests, try again later'),
  tooManyMessages: t('Çok hızlı mesaj gönderiyorsunuz, biraz bekleyin', 'too many messages, slow down'),
  invalidRefreshToken: t('Oturum yenilenemedi', 'invalid refresh token'),
  googleNotConfigured: t('Google ile giriş bu sunucuda yapılandırılmamış', 'Google sign-in is not configured on this service'),
  invalidGoogleCredential: t('Google kimlik bilgisi geçersiz', 'invalid Google credential'),
  googleUnavailable: t('Google ile giriş şu anda kullanılamıyor', 'Google sign-in is unavailable, try again later'),
  invalidBridgeId: t('Giriş bağlantısı geçersiz', 'invalid bridge id'),
  bridgeUsed: t('Bu giriş bağlantısı zaten kullanıldı', 'this sign-in link has already been used'),
  invalidFileName: t('Dosya adı geçersiz', 'invalid file name'),
  fileNotFound: t('Dosya bulunamadı', 'file not found'),
  oneFileOnly: t('Tek seferde bir dosya yüklenebilir', 'upload one file at a time'),
  serviceBusy: t('Sunucu şu anda çok sayıda dosya alıyor, biraz sonra tekrar deneyin', 'the service is receiving many files, try again shortly'),
  unsupportedImageType: t('Bu resim türü desteklenmiyor', 'unsupported image type'),
  invalidBase64: t('Dosya verisi geçerli Base64 değil', 'base64 is not valid base64 data'),
  imageMismatch: t('Dosya içeriği belirtilen resim türüyle uyuşmuyor', 'image data does not match its type'),
  imageTooLarge: t('Resim 5 MB’tan büyük olamaz', 'image is larger than 5 MB'),
  forgedSender: t('Gönderen, oturum açmış kullanıcıyla uyuşmuyor', 'sender does not match the signed-in user'),
  originNotAllowed: t('Bu kaynağa izin verilmiyor', 'origin not allowed'),
  manifestUnavailable: t('Güncelleme bilgisi alınamadı', 'update manifest unavailable'),
  userNotFound: t('Kullanıcı bulunamadı', 'user not found'),
  messageNotFound: t('Mesaj bulunamadı', 'message not found'),
  notYourself: t('Bu işlem kendinize yapılamaz', 'this action cannot be aimed at yourself'),
  contactBlocked: t('Bu kullanıcıyla iletişim kurulamıyor', 'this user cannot be contacted'),
  alreadyFriends: t('Zaten arkadaşsınız', 'you are already friends'),
  requestAlreadySent: t('Bekleyen bir arkadaşlık isteği zaten var', 'a friend request is already pending'),
  requestAlreadyReceived: t('Bu kullanıcı size zaten arkadaşlık isteği gönderdi', 'this user has already sent you a friend request'),
  noReceivedRequest: t('Bu kullanıcıdan gelen bir arkadaşlık isteği yok', 'there is no friend request from this user'),
  noSentRequest: t('Bu kullanıcıya gönderilmiş bir arkadaşlık isteği yok', 'there is no friend request to this user'),
  notFriends: t('Arkadaş değilsiniz', 'you are not friends'),
  alreadyBlocked: t('Bu kullanıcı zaten engelli', 'this user is already blocked'),
  notBlocked: t('Bu kullanıcı engelli değil', 'this user is not blocked'),
  privacyEmpty: t('Hiçbir gizlilik ayarı verilmedi', 'no privacy setting given'),
  tooManyDevices: t('Çok fazla kayıtlı cihaz var', 'too many registered devices'),
  invalidPublicKey: t(
    'publicKey, JSON Web Key biçiminde açık bir P-256 anahtarı olmalı',
    'publicKey must be a public P-256 key as a JSON Web Key',
  ),
  encryptedWithText: t(
    'Şifreli bir mesajın metni yalnızca encryptedPayloads içinde olabilir',
    'an encrypted message carries its text only in encryptedPayloads',
  ),
  encryptedWithoutCopies: t('Şifreli mesaj için encryptedPayloads gerekli', 'an encrypted message needs encryptedPayloads'),
  plainWithCopies: t('encryptedPayloads yalnızca şifreli mesajlar içindir', 'encryptedPayloads are only for encrypted messages'),
  emptyMessage: t('Mesaj boş olamaz', 'content is required'),
  messageFileTooLarge: t(
    'Dosya çok büyük: bir dosya ve bir mesajın bütün dosyaları birlikte en fazla 50 MB (52.428.800 bayt) olabilir',
    'a file, and all files of a message together, may hold at most 52428800 bytes',
  ),
  sealedFileOutsideAttachments: t(
    'Şifreli dosya verisi (encryptedFileData) yalnızca attachments içinde gönderilebilir',
    'encryptedFileData is only accepted inside attachments',
  ),
  fileDataAndAttachments: t(
    'Bir mesaj fileData veya attachments taşıyabilir, ikisini birden değil',
    'a message carries either fileData or attachments, not both',
  ),
  fileDataNeedsFileType: t('fileData yalnızca dosya ve ses mesajlarında olabilir', 'fileData needs a file or voice messageType'),
  plainFileNeedsData: t(
    'Şifresiz bir ek yalnızca fileData taşımalı',
    'a plain attachment carries its bytes in fileData only',
  ),
  sealedFileNeedsData: t(
    'Şifreli bir ek yalnızca encryptedFileData taşımalı',
    'an encrypted attachment carries its bytes in encryptedFileData only',
  ),
  notViewOnce: t('Bu mesaj tek görünümlük değil', 'this message is not view-once'),
  viewOnceNotReceiver: t('Tek görünümlük mesajı yalnızca alıcısı açabilir', 'only the receiver can open a view-once message'),
  viewOnceGone: t(
    'Bu tek görünümlük mesaj zaten açıldı veya süresi doldu',
    'this view-once message was already opened or has run out',
  ),
  notOwnMessage: t('Bu mesajı yalnızca gönderen değiştirebilir', 'only the sender can change this message'),
  messageNotEditable: t('Bu mesaj düzenlenemez', 'this message cannot be edited'),
  replyNotFound: t('Yanıtlanan mesaj bu konuşmada yok', 'the quoted message is not in this conversation'),
  forwardNotFound: t('İletilen mesaj bulunamadı', 'the forwarded message was not found'),
  fileReferenceRequired: t('Dosya mesajı için fileUrl veya magnetURI gerekli', 'a file message needs fileUrl or magnetURI'),
  expiryNotInFuture: t('expiresAt gelecekte ve en fazla bir yıl sonra olmalı', 'expiresAt must lie in the future, within a year'),
  idempotencyKeyReused: t(
    'Bu clientMessageId başka bir mesaj için kullanıldı',
    'this clientMessageId was used for another message',
  ),
  postNotFound: t('Paylaşım bulunamadı', 'post not found'),
  commentNotFound: t('Yorum bulunamadı', 'comment not found'),
  storyNotFound: t('Hikaye bulunamadı', 'story not found'),
  notOwnPost: t('Bu paylaşımı yalnızca sahibi silebilir', 'only the author can delete this post'),
  notOwnStory: t('Bu hikayeyi yalnızca sahibi silebilir', 'only the author can delete this story'),
  likersHidden: t('Bu paylaşımı beğenenler gizli', 'the likers of this post are hidden'),
  emptyPost: t('Paylaşım metin veya resim içermeli', 'a post needs a text or a picture'),
  emptyStory: t('Hikaye metin veya medya içermeli', 'a story needs a text or a medium'),
  mediaNotYours: t(
    'Yalnızca size ait ve henüz kullanılmamış yüklemeler eklenebilir',
    'only your own unused uploads can be attached',
  ),
  unsupportedMediaType: t('Bu dosya türü desteklenmiyor', 'unsupported media type'),
  mediaMismatch: t('Dosya içeriği belirtilen türle uyuşmuyor', 'file data does not match its type'),
  videoTooLarge: t('Video 15 MB’tan büyük olamaz', 'video is larger than 15 MB'),
  tooManyPosts: t('Çok hızlı paylaşım yapıyorsunuz, biraz bekleyin', 'too many posts and comments, slow down'),
  tooManyUploads: t('Çok fazla dosya yüklüyorsunuz, biraz bekleyin', 'too many uploads, slow down'),
  tooManyReactions: t('Çok hızlı tepki veriyorsunuz, biraz bekleyin', 'too many reactions, slow down'),
  tooManyCreates: t('Çok hızlı oluşturuyorsunuz, biraz bekleyin', 'creating too fast, slow down'),
  notAnEmoji: t('Tepki tek bir emoji olmalı', 'a reaction must be a single emoji'),
  reactionsFull: t(
    `Bir mesaja en fazla ${REACTIONS_PER_USER} farklı tepki ekleyebilirsiniz`,
    `at most ${REACTIONS_PER_USER} different reactions per message`,
  ),
} as const;

const TYPE_NAMES: Record<string, Text> = {
  string: t('metin', 'string'),
  boolean: t('doğru/yanlış değeri', 'boolean'),
  list: t('liste', 'list'),
  object: t('nesne', 'object'),
};

/** Field-level texts, built from the field name (as it is on the wire) and a fixed rule. */
export const FieldError = {
  required: (field: string) => t(`${field} alanı gerekli`, `${field} is required`),
  type: (field: string, type: 'string' | 'boolean' | 'list' | 'object') =>
    t(`${field} bir ${TYPE_NAMES[type].tr} olmalı`, `${field} must be a ${TYPE_NAMES[type].en}`),
  tooShort: (field: string, min: number) => t(`${field} en az ${min} karakter olmalı`, `${field} must be at least ${min} characters`),
  tooLong: (field: string, max: number) => t(`${field} en fazla ${max} karakter olabilir`, `${field} must be at most ${max} characters`),
  oneOf: (field: string, values: readonly string[]) =>
    t(`${field} şunlardan biri olmalı: ${values.join(', ')}`, `${field} must be one of ${values.join(', ')}`),
  invalidEmail: () => t('Geçerli bir e-posta adresi girin', 'email is not a valid address'),
  invalidId: (field: string) => t(`${field} geçerli bir kimlik değil`, `${field} is not a valid id`),
  invalidFormat: (field: string) => t(`${field} biçimi geçersiz`, `${field} has an invalid format`),
  range: (field: string, min: number, max: number) =>
    t(`${field} ${min} ile ${max} arasında bir tam sayı olmalı`, `${field} must be a whole number from ${min} to ${max}`),
  tooMany: (field: string, max: number) => t(`${field} en fazla ${max} öğe içerebilir`, `${field} must hold at most ${max} entries`),
  unknownMember: (field: string) => t(`${field} tanınan bir alan değil`, `${field} is not a known member`),
  unsafeCharacters: (field: string) =>
    t(
      `${field} kontrol karakteri veya yazı yönünü değiştiren karakter içeremez`,
      `${field} must not contain control characters or text direction overrides`,
    ),
};

export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly text: Text,
    /** Extra headers of the error answer, such as Retry-After. */
    readonly headers: Record<string, string> = {},
  ) {
    super(text.en);
  }
}

/** 429 with the number of whole seconds after which the same request may succeed. */
export function tooMany(text: Text, retryAfterMs: number): HttpError {
  return new HttpError(429, text, { 'Retry-After': String(Math.max(1, Math.ceil(retryAfterMs / 1000))) });
}

/** Routes of the English sign-in screen put this first, so that their errors are English. */
export const englishErrors: RequestHandler = (_req, res, next) => {
  res.locals.errorLanguage = 'en';
  next();
};

export function errorLanguage(res: Response): Language {
  return res.locals.errorLanguage === 'en' ? 'en' : 'tr';
}

/**
 * Upload routes put this first: their refusals also carry `message`, the Turkish text the upload
 * dialogs show as they are.
 */
export const refusalsWithMessage: RequestHandler = (_req, res, next) => {
  res.locals.errorMessage = true;
  next();
};

export function sendError(res: Response, status: number, text: Text): void {
  const error = text[errorLanguage(res)];
  res.status(status).json(res.locals.errorMessage === true ? { success: false, error, message: text.tr } : { success: false, error });
}

export const notFoundHandler: RequestHandler = (_req, res) => {
  sendError(res, 404, ErrorText.notFound);
};

// Texts for the faults that body-parser and the router report with a `type`.
const BODY_FAULTS = new Map<string, Text>([
  ['entity.too.large', ErrorText.bodyTooLarge],
  ['entity.parse.failed', ErrorText.invalidJson],
  ['encoding.unsupported', ErrorText.unsupportedEncoding],
  ['charset.unsupported', ErrorText.unsupportedEncoding],
  ['request.aborted', ErrorText.unreadableBody],
  ['request.size.invalid', ErrorText.unreadableBody],
  ['entity.verify.failed', ErrorText.unreadableBody],
]);

const STATUS_TEXTS = new Map<number, Text>([
  [400, ErrorText.badRequest],
  [401, ErrorText.authRequired],
  [404, ErrorText.notFound],
  [413, ErrorText.bodyTooLarge],
  [415, ErrorText.unsupportedEncoding],
  [416, ErrorText.rangeNotSatisfiable],
  [429, ErrorText.tooManyRequests],
]);

/** Headers a half-prepared answer (a file that was about to be sent) must not carry into an error. */
const KEPT_HEADERS = new Set(['access-control-allow-origin', 'vary', 'x-content-type-options']);

function statusOf(error: unknown): number | null {
  const raw = (error as { status?: unknown; statusCode?: unknown } | null)?.status ?? (error as { statusCode?: unknown } | null)?.statusCode;
  return typeof raw === 'number' && Number.isInteger(raw) && raw >= 400 && raw <= 599 ? raw : null;
}

/**
 * Turns every failure into {success: false, error}. Errors of our own carry their text; every
 * other error that carries a 4xx status (body parsing, decompression, path decoding, ranges of a
 * file) keeps that status with a fixed text. Anything else is an internal fault: logged, 500.
 */
export const errorHandler: ErrorRequestHandler = (error, _req, res, _next) => {
  if (res.headersSent) {
    res.destroy();
    return;
  }
  for (const name of res.getHeaderNames()) if (!KEPT_HEADERS.has(name)) res.removeHeader(name);
  res.set({ 'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff' });

  if (error instanceof HttpError) {
    res.set(error.headers);
    sendError(res, error.status, error.text);
    return;
  }
  const status = statusOf(error);
  if (status !== null && status < 500) {
    const type = (error as { type?: unknown }).type;
    const known = typeof type === 'string' ? BODY_FAULTS.get(type) : undefined;
    // A body-parser fault of another kind (a stream that could not be read) is still the client's.
    const text =
      known ??
      // The router reports malformed percent-encoding in a path parameter as a URIError.
      (error instanceof URIError ? ErrorText.invalidPath : undefined) ??
      // A compressed body that does not decompress (zlib's codes).
      (/^Z_/.test(String((error as { code?: unknown }).code)) ? ErrorText.unreadableBody : undefined) ??
      (typeof type === 'string' ? ErrorText.unreadableBody : STATUS_TEXTS.get(status) ?? ErrorText.badRequest);
    const range = (error as { headers?: Record<string, unknown> }).headers?.['Content-Range'];
    if (status === 416 && typeof range === 'string') res.set('Content-Range', range);
    sendError(res, status, text);
    return;
  }
  console.error('[service] unexpected error:', error);
  sendError(res, 500, ErrorText.internal);
};
