/** The sign-in screen (English): e-mail, registration, browser, Google and QR sign-in. */
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useRef,
  useState,
  type FormEvent,
  type InputHTMLAttributes,
} from 'react';
import { publicAsset } from '../publicAsset';
import { useAppStore } from '../store';
import { browserSignInUrl, makeBridgeId, qrSignInUrl } from './bridgeSignIn';
import { installDesktopAuthMessageListener } from './desktopAuthMessage';
import { startDesktopBridgePoll, stopDesktopBridgePoll } from './desktopBridgePoll';
import { GOOGLE_CLIENT_ID } from './googleConfig';
import { openExternalUrl } from './openExternal';
import { renderSignInQr } from './qrCode';
import {
  NETWORK_ERROR_TEXT,
  NoSessionError,
  requestErrorText,
  signInWithGoogle,
  signInWithPassword,
  type SignInMode,
  type SignInResult,
} from './signInApi';

// The Google library is only part of builds that configure a client id (the define is read
// directly so that the bundler drops the import otherwise).
const GoogleButton = __VELMORA_GOOGLE_CLIENT_ID__ ? lazy(() => import('./GoogleButton')) : null;

type BrowserState = 'idle' | 'waiting';
type QrState = 'idle' | 'waiting' | 'done';

const GOOGLE_FAILED = 'Google sign-in failed';

function Separator() {
  return (
    <div className="my-4 flex items-center gap-3 text-xs uppercase text-gray-400">
      <span className="h-px flex-1 bg-gray-600/50" />
      or
      <span className="h-px flex-1 bg-gray-600/50" />
    </div>
  );
}

const inputClass =
  'w-full rounded-lg border border-gray-600/60 bg-surface px-3 py-2 text-sm text-gray-100 ' +
  'outline-none focus:border-brand';

/** A labelled text input of the sign-in and profile forms. */
export function AuthField({
  label,
  ...input
}: { label: string } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className="block text-sm">
      <span className="mb-1 block">{label}</span>
      <input className={inputClass} {...input} />
    </label>
  );
}

/** The form's error line; nothing while there is none. */
export function AuthError({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div role="alert" className="mb-4 rounded-lg bg-red-900/60 px-3 py-2 text-sm text-red-100">
      {text}
    </div>
  );
}

const secondaryButton =
  'w-full rounded-lg border border-gray-600/60 px-4 py-2 text-sm font-medium text-gray-100 ' +
  'hover:bg-white/5 disabled:cursor-not-allowed disabled:opacity-60';

export function LoginScreen() {
  const apiBaseUrl = useAppStore((state) => state.apiBaseUrl);
  const [mode, setMode] = useState<SignInMode>('signIn');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [browserState, setBrowserState] = useState<BrowserState>('idle');
  const [qrOpen, setQrOpen] = useState(false);
  const [qrImage, setQrImage] = useState('');
  const [bridgeId, setBridgeId] = useState('');
  const [qrState, setQrState] = useState<QrState>('idle');
  const [googlePanelOpen, setGooglePanelOpen] = useState(false);
  // Ignores QR renders that finish after the panel moved on to another bridge id.
  const qrAttempt = useRef(0);

  const isFileUrl = window.location.protocol === 'file:';
  const showGoogle = Boolean(GOOGLE_CLIENT_ID) || isFileUrl;

  useEffect(() => {
    installDesktopAuthMessageListener();
    return () => stopDesktopBridgePoll();
  }, []);

  const login = useCallback((session: SignInResult) => {
    useAppStore.getState().login(session.user, session.token, session.refreshToken);
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError('');
    try {
      login(await signInWithPassword(mode, { name, email, password }));
    } catch (failure) {
      setError(
        failure instanceof NoSessionError
          ? failure.message
          : requestErrorText(failure, NETWORK_ERROR_TEXT),
      );
    } finally {
      setBusy(false);
    }
  };

  const startBrowserSignIn = () => {
    setError('');
    setQrOpen(false);
    setQrState('idle');
    setQrImage('');
    qrAttempt.current += 1;
    const id = makeBridgeId();
    setBridgeId(id);
    setBrowserState('waiting');
    startDesktopBridgePoll(id, apiBaseUrl, (user, token, refreshToken) => {
      setBrowserState('idle');
      login({ user, token, refreshToken: refreshToken ?? null });
    });
    void openExternalUrl(browserSignInUrl(apiBaseUrl, id, window.location.origin));
  };

  /** The Google bridge sign-in leaves the screen's own states alone. */
  const startGoogleBridgeSignIn = () => {
    const id = makeBridgeId();
    startDesktopBridgePoll(id, apiBaseUrl, (user, token, refreshToken) =>
      login({ user, token, refreshToken: refreshToken ?? null }),
    );
    void openExternalUrl(browserSignInUrl(apiBaseUrl, id, window.location.origin));
  };

  const onGoogleCredential = async (credential: string | undefined) => {
    if (!credential) {
      setError(GOOGLE_FAILED);
      return;
    }
    setError('');
    try {
      login(await signInWithGoogle(credential));
    } catch (failure) {
      setError(
        failure instanceof NoSessionError
          ? failure.message
          : requestErrorText(failure, GOOGLE_FAILED),
      );
    }
  };

  const openQr = () => {
    setError('');
    setBrowserState('idle');
    setQrOpen(true);
    setQrState('waiting');
    setQrImage('');
    const id = makeBridgeId();
    setBridgeId(id);
    const attempt = ++qrAttempt.current;
    startDesktopBridgePoll(id, apiBaseUrl, (user, token, refreshToken) => {
      setQrState('done');
      login({ user, token, refreshToken: refreshToken ?? null });
    });
    renderSignInQr(qrSignInUrl(apiBaseUrl, id)).then(
      (image) => {
        if (qrAttempt.current === attempt) setQrImage(image);
      },
      () => {
        if (qrAttempt.current !== attempt) return;
        stopDesktopBridgePoll();
        setQrState('idle');
        setError('QR code could not be generated.');
      },
    );
  };

  const closeQr = () => {
    stopDesktopBridgePoll();
    qrAttempt.current += 1;
    setQrOpen(false);
    setQrImage('');
    setBridgeId('');
    setQrState('idle');
    setBrowserState('idle');
  };

  const switchMode = () => {
    setMode((current) => (current === 'signIn' ? 'signUp' : 'signIn'));
    setError('');
  };

  const signingUp = mode === 'signUp';
  const googleHint = (
    <p className="mt-2 text-xs text-gray-400">
      Complete sign-in in the browser window; your session will return to the app.
    </p>
  );

  return (
    <main className="flex min-h-screen items-center justify-center bg-surface px-4 py-10 text-gray-100">
      <div className="w-full max-w-md rounded-2xl bg-surface-raised p-8 shadow-xl">
        <div className="mb-6 flex flex-col items-center text-center">
          <img
            src={publicAsset('logo.png')}
            alt="Velmora"
            width={72}
            height={72}
            className="mb-4 rounded-2xl"
          />
          <h1 className="text-2xl font-semibold">
            {signingUp ? 'Create Account' : 'Welcome Back'}
          </h1>
          <p className="mt-1 text-sm text-gray-400">
            {signingUp ? 'Sign up to get started' : 'Sign in to continue'}
          </p>
        </div>

        <AuthError text={error} />

        <form onSubmit={(event) => void submit(event)} className="space-y-4">
          {signingUp && (
            <AuthField
              label="Name"
              name="name"
              placeholder="Your name"
              autoComplete="name"
              required
              value={name}
              onChange={(event) => setName(event.target.value)}
            />
          )}
          <AuthField
            label="Email"
            type="email"
            name="email"
            placeholder="you@example.com"
            autoComplete="email"
            required
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
          <AuthField
            label="Password"
            type="password"
            name="password"
            placeholder="••••••••"
            autoComplete={signingUp ? 'new-password' : 'current-password'}
            required
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
          <button
            type="submit"
            disabled={busy}
            className="w-full rounded-lg bg-brand px-4 py-2 text-sm font-semibold text-white hover:bg-brand-dark disabled:cursor-not-allowed disabled:opacity-60"
          >
            {busy ? 'Please wait...' : signingUp ? 'Sign Up' : 'Sign In'}
          </button>
        </form>

        <Separator />
        <button
          type="button"
          className={secondaryButton}
          disabled={busy || browserState === 'waiting'}
          onClick={startBrowserSignIn}
        >
          {browserState === 'waiting' ? 'Waiting for browser sign-in...' : 'Sign in in browser'}
        </button>
        <p className="mt-2 text-xs text-gray-400">
          Opens the desktop bridge login page in your browser and returns the session here.
        </p>

        {showGoogle && (
          <>
            <Separator />
            {GoogleButton && !isFileUrl ? (
              googlePanelOpen ? (
                <section className="rounded-xl border border-gray-600/50 p-4">
                  <div className="mb-3 flex items-center justify-between">
                    <h2 className="text-sm font-semibold">Choose how to sign in</h2>
                    <button
                      type="button"
                      className="text-xs text-gray-400 hover:text-gray-200"
                      onClick={() => setGooglePanelOpen(false)}
                    >
                      Close
                    </button>
                  </div>
                  <p className="mb-2 text-xs text-gray-400">Quick sign-in in this window</p>
                  <Suspense fallback={null}>
                    <GoogleButton
                      clientId={GOOGLE_CLIENT_ID}
                      onCredential={(credential) => void onGoogleCredential(credential)}
                      onFailure={() => setError(GOOGLE_FAILED)}
                    />
                  </Suspense>
                  <Separator />
                  <p className="mb-2 text-xs text-gray-400">
                    Opens in your default browser (Chrome, Edge, Firefox, etc.) to pick your Google
                    account.
                  </p>
                  <button
                    type="button"
                    className={secondaryButton}
                    onClick={startGoogleBridgeSignIn}
                  >
                    Open in browser
                  </button>
                </section>
              ) : (
                <button
                  type="button"
                  className={secondaryButton}
                  onClick={() => setGooglePanelOpen(true)}
                >
                  Continue with Google
                </button>
              )
            ) : (
              <>
                <button type="button" className={secondaryButton} onClick={startGoogleBridgeSignIn}>
                  Continue with Google
                </button>
                {googleHint}
                {!GOOGLE_CLIENT_ID && (
                  <p className="mt-1 text-xs text-gray-500">
                    Developers: set VELMORA_GOOGLE_CLIENT_ID (or VELMORA_DESKTOP_GOOGLE_CLIENT_ID)
                    when building to show the in-window Google button.
                  </p>
                )}
              </>
            )}
          </>
        )}

        <Separator />
        {qrOpen ? (
          <section
            className="rounded-xl border border-gray-600/50 p-4"
            aria-label="Scan with mobile"
          >
            <div className="mb-2 flex items-center justify-between">
              <h2 className="text-sm font-semibold">Scan with mobile</h2>
              <button
                type="button"
                className="text-xs text-gray-400 hover:text-gray-200"
                onClick={closeQr}
              >
                Close
              </button>
            </div>
            <p className="mb-3 text-xs text-gray-400">
              Open Velmora mobile QR login and scan this code to sign in here.
            </p>
            <div className="flex min-h-[256px] items-center justify-center">
              {qrImage ? (
                <img src={qrImage} alt="Desktop login QR" width={256} height={256} />
              ) : (
                <span className="text-sm text-gray-400">Generating...</span>
              )}
            </div>
            <p className="mt-3 text-xs">
              <span className="text-gray-400">Status</span>{' '}
              <span data-testid="qr-status">
                {qrState === 'done' ? 'Signed in' : 'Waiting for mobile scan'}
              </span>
            </p>
            <p className="mt-1 break-all font-mono text-[10px] text-gray-500">{bridgeId}</p>
          </section>
        ) : (
          <button type="button" className={secondaryButton} onClick={openQr}>
            Sign in with QR
          </button>
        )}

        <p className="mt-6 text-center text-sm text-gray-400">
          {signingUp ? 'Already have an account?' : "Don't have an account?"}{' '}
          <button type="button" className="font-medium text-brand" onClick={switchMode}>
            {signingUp ? 'Sign in' : 'Sign up'}
          </button>
        </p>
        <footer className="mt-6 text-center text-xs text-gray-500">
          <p>Chat App Web Version</p>
          <p>Velmora Desktop</p>
        </footer>
      </div>
    </main>
  );
}
