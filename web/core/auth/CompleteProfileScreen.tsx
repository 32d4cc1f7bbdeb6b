/** Asks a signed-in user with an incomplete profile for a name and, optionally, a picture. */
import { useEffect, useMemo, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { trimTrailingSlash } from '../api';
import { ProtectedImage } from '../components/ProtectedImage';
import { publicAsset } from '../publicAsset';
import { useAppStore } from '../store';
import type { UserRecord } from '../types';
import { AuthError, AuthField } from './LoginScreen';
import {
  MIN_NAME_LENGTH,
  PICTURE_TYPES,
  isProfileIncomplete,
  pictureFileProblem,
  profileErrorText,
  saveProfile,
} from './profileCompletion';

const PREVIEW_SIZE = 112;

function Preview({ source, name, baseUrl }: { source: string; name: string; baseUrl: string }) {
  const style = { width: PREVIEW_SIZE, height: PREVIEW_SIZE };
  if (!source) {
    return (
      <div
        data-testid="profile-preview"
        className="flex items-center justify-center rounded-full text-4xl font-semibold text-white"
        style={{ ...style, background: '#2563EB' }}
      >
        {name.trim().charAt(0).toUpperCase() || '?'}
      </div>
    );
  }
  // A chosen file is a local object URL; a stored path needs the token.
  const local = source.startsWith('blob:') || /^https?:\/\//i.test(source);
  const src = !local && source.startsWith('/') ? trimTrailingSlash(baseUrl) + source : source;
  return (
    <div data-testid="profile-preview" className="overflow-hidden rounded-full" style={style}>
      {local ? (
        <img src={src} alt="" className="h-full w-full object-cover" referrerPolicy="no-referrer" />
      ) : (
        <ProtectedImage src={src} alt="" className="h-full w-full object-cover" />
      )}
    </div>
  );
}

export function CompleteProfileScreen() {
  const user = useAppStore((state) => state.user);
  const apiBaseUrl = useAppStore((state) => state.apiBaseUrl);
  const logout = useAppStore((state) => state.logout);
  const [name, setName] = useState('');
  const [googlePhoto, setGooglePhoto] = useState('');
  const [currentImage, setCurrentImage] = useState('');
  const [file, setFile] = useState<File | null>(null);
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  // Pre-fill from the user record whenever it changes while the profile is still incomplete
  // (adjusted during render, so the fields never show a stale user).
  const [prefilledFrom, setPrefilledFrom] = useState<UserRecord | null>(null);
  if (user !== prefilledFrom) {
    setPrefilledFrom(user);
    if (user && isProfileIncomplete(user)) {
      setName(typeof user.name === 'string' ? user.name.trim() : '');
      setGooglePhoto(typeof user.picture === 'string' ? user.picture : '');
      setCurrentImage(typeof user.profileImage === 'string' ? user.profileImage : '');
    }
  }

  const fileUrl = useMemo(() => (file ? URL.createObjectURL(file) : ''), [file]);
  useEffect(() => () => void (fileUrl && URL.revokeObjectURL(fileUrl)), [fileUrl]);

  const chooseFile = (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = event.target.files?.[0];
    event.target.value = '';
    if (!chosen) return;
    const problem = pictureFileProblem(chosen);
    if (problem) {
      setError(problem);
      return;
    }
    setError('');
    setFile(chosen);
  };

  const useGooglePhoto = () => {
    setFile(null);
    setCurrentImage('');
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    setError('');
    try {
      await saveProfile(name, file);
    } catch (failure) {
      setError(profileErrorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <main className="flex min-h-screen items-center justify-center bg-surface px-4 py-10 text-gray-100">
      <form
        onSubmit={(event) => void submit(event)}
        className="w-full max-w-md rounded-2xl bg-surface-raised p-8 shadow-xl"
      >
        <div className="mb-6 flex flex-col items-center text-center">
          <img
            src={publicAsset('logo.png')}
            alt="Velmora"
            width={64}
            height={64}
            className="mb-4 rounded-2xl"
          />
          <h1 className="text-2xl font-semibold">Profili tamamla</h1>
          <p className="mt-2 text-sm text-gray-400">
            Kullanıcı adınızı girin; Google fotoğrafınızı veya bilgisayarınızdan bir resim seçin.
          </p>
        </div>

        <AuthError text={error} />

        <div className="mb-6 flex flex-col items-center gap-3">
          <Preview
            source={fileUrl || currentImage || googlePhoto}
            name={name}
            baseUrl={apiBaseUrl}
          />
          <div className="flex gap-2">
            <button
              type="button"
              className="rounded-lg border border-gray-600/60 px-3 py-1.5 text-sm hover:bg-white/5"
              onClick={() => fileInput.current?.click()}
            >
              Dosyadan seç
            </button>
            {googlePhoto && (
              <button
                type="button"
                className="rounded-lg border border-gray-600/60 px-3 py-1.5 text-sm hover:bg-white/5"
                onClick={useGooglePhoto}
              >
                Google fotoğrafı
              </button>
            )}
          </div>
          <input
            ref={fileInput}
            type="file"
            accept={PICTURE_TYPES}
            className="hidden"
            data-testid="profile-file"
            onChange={chooseFile}
          />
        </div>

        <AuthField
          label="Kullanıcı adı"
          placeholder="Görünen adınız"
          minLength={MIN_NAME_LENGTH}
          required
          value={name}
          onChange={(event) => setName(event.target.value)}
        />

        <button
          type="submit"
          disabled={saving}
          className="mt-6 w-full rounded-lg bg-brand px-4 py-2 text-sm font-semibold text-white hover:bg-brand-dark disabled:opacity-60"
        >
          {saving ? 'Kaydediliyor…' : 'Devam et'}
        </button>
        <button
          type="button"
          className="mt-3 w-full rounded-lg px-4 py-2 text-sm text-gray-400 hover:text-gray-200"
          onClick={() => logout()}
        >
          Çıkış yap
        </button>
      </form>
    </main>
  );
}
